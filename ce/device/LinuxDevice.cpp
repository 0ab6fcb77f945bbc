#include "device/LinuxDevice.h"

#include "base/Sys.h"
#include "device/linux/Nl80211.h"

#include <iphlpapi.h>
#include <nuiouser.h>
#include <pm.h>

#include <linux/rfkill.h>
#include <net/if_arp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace ce {

using linuxdev::NetInterface;

namespace {

constexpr const char* kRfkillPath = "/dev/rfkill";
// How long the start waits for NetworkManager's first answer; a NetworkManager that is
// slower is taken as absent until it answers.
constexpr std::chrono::milliseconds kNetworkManagerStart{2000};

bool Listed(unsigned type, const std::string& name) { return type == ARPHRD_ETHER && name != "lo"; }
bool Listed(const NetInterface& nif) { return Listed(nif.type, nif.name); }

}  // namespace

std::string RfkillNotice(int error, bool readable) {
    const std::string why = std::strerror(error);
    const std::string access =
        "; run the program in the active session of this machine's seat (systemd's uaccess rule "
        "gives that user /dev/rfkill) or as root";
    if (error == ENOENT)
        return "no /dev/rfkill (this kernel has no rfkill, or has not loaded it yet): adapters "
               "are shown at D0 and the radio cannot be switched until it comes with a radio";
    if (readable)
        return "/dev/rfkill is read-only for this user (" + why +
               "): the radio's state is shown and followed but it cannot be switched" + access;
    if (error == EACCES || error == EPERM)
        return "/dev/rfkill is not readable for this user (" + why +
               "): the radio's state is shown but neither followed nor switched" + access;
    return "cannot open /dev/rfkill (" + why + "): the radio cannot be switched";
}

LinuxDevice::Kernel LinuxDevice::OpenKernel(std::string* notice) {
    Kernel kernel;
    int error = 0;
    kernel.rfkill = linuxdev::RfkillChannel::Open(kRfkillPath, &error);
    kernel.rfkillError = error;
    notice->clear();
    if (error != 0) *notice = RfkillNotice(error, kernel.rfkill.Present());
    kernel.openRfkill = [](int* openError) { return linuxdev::RfkillChannel::Open(kRfkillPath, openError); };
    kernel.rfkillNode = kRfkillPath;
    int linkError = 0;
    kernel.links = linuxdev::OpenLinkSocket(&linkError);
    auto nl80211 = std::make_shared<linuxdev::Nl80211>();
    kernel.ssid = [nl80211](unsigned ifindex, std::string* ssid) {
        return nl80211->QuerySsid(ifindex, ssid);
    };
    kernel.addresses = linuxdev::FirstIpv4Addresses;
    std::string busError;  // no system bus: no NetworkManager either
    kernel.networkManager = linuxdev::NetworkManager::Connect("", &busError);
    return kernel;
}

LinuxDevice::LinuxDevice(Kernel kernel)
    : m_sysfs(std::move(kernel.sysfsRoot)), m_procRoot(std::move(kernel.procRoot)),
      m_links(std::move(kernel.links)), m_ssid(std::move(kernel.ssid)),
      m_addresses(std::move(kernel.addresses)), m_openRfkill(std::move(kernel.openRfkill)),
      m_rfkill(std::move(kernel.rfkill)), m_rfkillError(kernel.rfkillError),
      m_nm(std::move(kernel.networkManager)), m_rfkillNode(std::move(kernel.rfkillNode)),
      m_poll(::epoll_create1(EPOLL_CLOEXEC)), m_stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    for (const linuxdev::RfkillState& s : m_sysfs.Switches()) m_switches[s.index] = {s.soft, s.hard};
    // The kernel queues an ADD for every switch at open: the stream's view starts here.
    std::vector<linuxdev::RfkillEvent> pending;
    if (m_rfkill.Present() && !m_rfkill.ReadAvailable(&pending)) m_rfkill = linuxdev::RfkillChannel();
    for (const linuxdev::RfkillEvent& e : pending) Apply(e);
    WatchRfkillNode();
    if (m_nm) m_nm->Settle(kNetworkManagerStart);
    for (const NetInterface& nif : m_sysfs.Interfaces())
        if (Listed(nif) && !m_listed.count(nif.index)) Track(nif);
    m_reader = std::thread([this] { Run(); });
}

// The write makes the eventfd readable, which wakes the reader from its endless epoll_wait. The
// join keeps the members alive until the thread has left them.
LinuxDevice::~LinuxDevice() {
    const uint64_t one = 1;
    if (m_stop && ::write(m_stop.Get(), &one, sizeof one) != sizeof one) std::perror("eventfd");
    if (m_reader.joinable()) m_reader.join();
}

bool LinuxDevice::Find(const std::string& name, NetInterface* nif) const {
    unsigned index;
    std::string kernelName;
    if (m_names.Find(name, &index, &kernelName)) {
        // Its kernel name as last seen, else (renamed since) wherever its ifindex is now.
        if (m_sysfs.Interface(kernelName, nif) && nif->index == index) return true;
        return m_sysfs.InterfaceAt(index, nif) && Listed(*nif);
    }
    // Not a name handed out: an interface not seen yet. One that has a name (renamed
    // since) is reached by that name only.
    return m_sysfs.Interface(name, nif) && Listed(*nif) && !m_names.Bound(nif->index);
}

bool LinuxDevice::HeldOff(const NetInterface& nif) const { return m_nm && m_nm->HoldsOff(nif.name); }

bool LinuxDevice::BlockedNow(const NetInterface& nif) const {
    if (HeldOff(nif)) return true;
    for (unsigned index : nif.switches) {
        linuxdev::RfkillState state;
        if (m_sysfs.Switch(index, &state) && (state.soft || state.hard)) return true;
    }
    return false;
}

std::vector<AdapterInfo> LinuxDevice::Adapters() {
    const std::map<std::string, linuxdev::Ipv4> addresses =
        m_addresses ? m_addresses() : std::map<std::string, linuxdev::Ipv4>{};
    std::vector<AdapterInfo> adapters;
    for (const NetInterface& nif : m_sysfs.Interfaces()) {
        // One adapter an ifindex (a test root may give two folders one).
        if (!Listed(nif) || (!adapters.empty() && adapters.back().index == nif.index)) continue;
        AdapterInfo a;
        // Listing hands the name out.
        a.name = m_names.Bind(nif.index, nif.name);
        if (a.name.empty()) continue;
        a.description = nif.driver.empty() ? nif.name : nif.driver;
        a.mac = nif.mac;
        a.macLength = nif.macLength;
        a.index = nif.index;
        a.wireless = nif.wireless;
        a.type = nif.wireless ? IF_TYPE_IEEE80211 : MIB_IF_TYPE_ETHERNET;
        auto ip = addresses.find(nif.name);
        if (ip != addresses.end()) {
            a.ipAddress = ip->second.address;
            a.ipMask = ip->second.mask;
        }
        std::string gateway = linuxdev::DefaultGateway(m_procRoot, nif.name);
        if (!gateway.empty()) a.gateway = gateway;
        a.power = BlockedNow(nif) ? D4 : D0;
        adapters.push_back(std::move(a));
    }
    return adapters;
}

DWORD LinuxDevice::QuerySsid(const std::string& adapter, std::string* ssid) {
    NetInterface nif;
    if (!Find(adapter, &nif)) return ERROR_FILE_NOT_FOUND;
    if (!nif.wireless) return ERROR_NOT_SUPPORTED;
    if (BlockedNow(nif)) return ERROR_GEN_FAILURE;
    std::string answer;
    if (!m_ssid || !m_ssid(nif.index, &answer)) return ERROR_GEN_FAILURE;
    *ssid = answer;
    return ERROR_SUCCESS;
}

DWORD LinuxDevice::GetPower(const std::string& adapter, DWORD* state) {
    NetInterface nif;
    if (!Find(adapter, &nif)) return ERROR_FILE_NOT_FOUND;
    *state = BlockedNow(nif) ? D4 : D0;
    return ERROR_SUCCESS;
}

DWORD LinuxDevice::SetPower(const std::string& adapter, DWORD state) {
    if (state > D4) return ERROR_INVALID_PARAMETER;
    NetInterface nif;
    if (!Find(adapter, &nif)) return ERROR_FILE_NOT_FOUND;
    if (!nif.wireless) return ERROR_NOT_SUPPORTED;
    return WriteSwitches(nif, state == D4);
}

DWORD LinuxDevice::WriteSwitches(const NetInterface& nif, bool off) {
    std::lock_guard<std::mutex> lock(m_rfkillMutex);
    if (!m_rfkill.Present())
        return m_rfkillError == EACCES || m_rfkillError == EPERM ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED;
    if (!m_rfkill.Writable()) return ERROR_ACCESS_DENIED;
    std::vector<linuxdev::RfkillState> phy;
    for (unsigned index : nif.switches) {
        linuxdev::RfkillState s;
        if (m_sysfs.Switch(index, &s)) phy.push_back(s);
    }
    if (phy.empty()) return ERROR_NOT_SUPPORTED;

    std::vector<uint32_t> writes;
    for (const linuxdev::RfkillState& s : phy)
        if (s.soft != off) writes.push_back(s.index);
    if (!off) {
        bool platformBlocked = false;
        for (const linuxdev::RfkillState& s : m_sysfs.Switches()) {
            if (s.ofPhy || s.type != "wlan" || !s.soft) continue;
            platformBlocked = true;
            writes.push_back(s.index);
        }
        // A hard block lifts only with a platform switch that may be holding it.
        const bool hard =
            std::any_of(phy.begin(), phy.end(), [](const linuxdev::RfkillState& s) { return s.hard; });
        if (hard && !platformBlocked) return kHardBlocked;
    }
    if (!off && HeldOff(nif)) {
        const DWORD refused = m_nm->Enable();
        if (refused != ERROR_SUCCESS) return refused;
    }
    for (uint32_t index : writes) {
        int error = m_rfkill.Change(index, off);
        if (error == EACCES || error == EPERM) return ERROR_ACCESS_DENIED;
        if (error != 0) return ERROR_GEN_FAILURE;
    }
    return ERROR_SUCCESS;
}

bool LinuxDevice::BlockedAsTold(const NetInterface& nif) const {
    if (HeldOff(nif)) return true;
    for (unsigned index : nif.switches) {
        auto it = m_switches.find(index);
        if (it != m_switches.end() && (it->second.soft || it->second.hard)) return true;
    }
    return false;
}

// False for a record that tells no switch's state.
bool LinuxDevice::Apply(const linuxdev::RfkillEvent& event) {
    switch (event.op) {
    case RFKILL_OP_ADD:
    case RFKILL_OP_CHANGE: m_switches[event.index] = {event.soft, event.hard}; return true;
    case RFKILL_OP_DEL: m_switches.erase(event.index); return true;
    default: return false;
    }
}

void LinuxDevice::RaisePowerChanges(Events* events) {
    for (const NetInterface& nif : m_sysfs.Interfaces()) {
        auto it = m_listed.find(nif.index);
        if (!nif.wireless || it == m_listed.end()) continue;
        const bool blocked = BlockedAsTold(nif);
        if (it->second.blocked == blocked) continue;
        it->second.blocked = blocked;
        events->emplace_back(blocked ? kDevicePowerDown : kDevicePowerUp, it->second.name);
    }
}

void LinuxDevice::OnRfkill(const linuxdev::RfkillEvent& event, Events* events) {
    if (Apply(event)) RaisePowerChanges(events);
}

// A wireless interface arrives, or /dev/rfkill's node changes, while it is not open
// read-write: the module that brought the driver may have brought rfkill too, or udev
// has given this user access. A read-only channel gives way to a read-write one only.
void LinuxDevice::OpenRfkillLate(Events* events) {
    if (!m_openRfkill || (m_rfkill.Present() && m_rfkill.Writable())) return;
    int error = 0;
    linuxdev::RfkillChannel channel = m_openRfkill(&error);
    std::vector<linuxdev::RfkillEvent> pending;
    if (channel.Present() && !channel.ReadAvailable(&pending)) channel = linuxdev::RfkillChannel();
    if (m_rfkill.Present() && !channel.Writable()) return;
    {
        std::lock_guard<std::mutex> lock(m_rfkillMutex);
        m_rfkillError = channel.Present() ? error : (error != 0 ? error : ENODEV);
        if (!channel.Present()) return;
        if (m_rfkill.Present()) Unwatch(m_rfkill.Get());
        m_rfkill = std::move(channel);
    }
    // The ADDs queued at the open are every switch there is: the view starts anew, and
    // what it changes is raised once.
    m_switches.clear();
    for (const linuxdev::RfkillEvent& e : pending) Apply(e);
    RaisePowerChanges(events);
    Watch(m_rfkill.Get());
}

void LinuxDevice::WatchRfkillNode() {
    if (m_rfkillNode.empty() || !m_openRfkill || (m_rfkill.Present() && m_rfkill.Writable())) return;
    const size_t slash = m_rfkillNode.rfind('/');
    const std::string folder = slash == 0 ? "/" : m_rfkillNode.substr(0, slash);
    m_nodeWatch = Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    const uint32_t changes = IN_CREATE | IN_ATTRIB | IN_MOVED_TO;
    if (m_nodeWatch && ::inotify_add_watch(m_nodeWatch.Get(), folder.c_str(), changes) < 0)
        m_nodeWatch = Fd();
}

void LinuxDevice::OnRfkillNodeReady(Events* events) {
    const std::string name = m_rfkillNode.substr(m_rfkillNode.rfind('/') + 1);
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = sys::RetryOnEintr([&] { return ::read(m_nodeWatch.Get(), buffer, sizeof buffer); });
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->len > 0 && name == e->name) changed = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    if (changed) OpenRfkillLate(events);
    if (m_rfkill.Present() && m_rfkill.Writable()) {
        Unwatch(m_nodeWatch.Get());
        m_nodeWatch = Fd();
    }
}

// Binds the interface's name and lists it as the streams tell it; false while the
// kernel's name of it is another's.
bool LinuxDevice::Track(const NetInterface& nif) {
    std::string name = m_names.Bind(nif.index, nif.name);
    if (name.empty() && FreeIfGone(nif.name)) name = m_names.Bind(nif.index, nif.name);
    if (name.empty()) return false;
    m_names.Renamed(nif.index, nif.name);  // named by a listing before a rename
    m_listed[nif.index] = {name, nif.wireless, nif.wireless && BlockedAsTold(nif)};
    return true;
}

// A listing binds names after reading sysfs, so it can bind one to an interface whose
// removal the reader has handled already, and nothing would free it. A holder that
// the reader does not list and sysfs does not have is such a one.
bool LinuxDevice::FreeIfGone(const std::string& name) {
    unsigned holder;
    std::string kernelName;
    NetInterface nif;
    if (!m_names.Find(name, &holder, &kernelName) || m_listed.count(holder) ||
        m_sysfs.InterfaceAt(holder, &nif))
        return false;
    m_names.Free(holder);
    return true;
}

void LinuxDevice::Arrive(const NetInterface& nif, Events* events) {
    if (nif.wireless) {
        OpenRfkillLate(events);
        // The kernel adds a radio's switches before its interface: with the stream read
        // up to now, they are known.
        if (m_rfkill.Present()) OnRfkillReady(events);
    }
    if (!Track(nif)) return;
    const Announced& listed = m_listed[nif.index];
    events->emplace_back(NDISUIO_NOTIFICATION_ADAPTER_ARRIVAL, listed.name);
    if (listed.wireless)
        events->emplace_back(listed.blocked ? kDevicePowerDown : kDevicePowerUp, listed.name);
}

void LinuxDevice::Leave(unsigned index, Events* events) {
    m_names.Free(index);
    auto known = m_listed.find(index);
    if (known == m_listed.end()) return;
    const Announced gone = known->second;
    m_listed.erase(known);
    if (gone.wireless && !gone.blocked) events->emplace_back(kDevicePowerDown, gone.name);
    events->emplace_back(NDISUIO_NOTIFICATION_ADAPTER_REMOVAL, gone.name);
    // An interface that the kernel gave this name while it was taken has it now.
    NetInterface heir;
    if (m_sysfs.Interface(gone.name, &heir) && Listed(heir) && !m_listed.count(heir.index))
        Arrive(heir, events);
}

void LinuxDevice::OnLink(const linuxdev::LinkChange& change, Events* events) {
    if (change.removed) return Leave(change.index, events);
    if (m_listed.count(change.index)) {
        // Known: a rename keeps the adapter's name; the kernel's is where to find it.
        if (!change.name.empty()) m_names.Renamed(change.index, change.name);
        return;
    }
    if (!Listed(change.type, change.name)) return;
    NetInterface nif;
    // Not in sysfs (already gone again, or a name from another namespace): its
    // removal will follow, or it never was ours.
    if (!m_sysfs.Interface(change.name, &nif) || nif.index != change.index) return;
    Arrive(nif, events);
}

void LinuxDevice::Resync(Events* events) {
    std::map<unsigned, NetInterface> now;
    for (NetInterface& nif : m_sysfs.Interfaces())
        if (Listed(nif)) now[nif.index] = std::move(nif);
    std::vector<unsigned> gone;
    for (const auto& entry : m_listed)
        if (!now.count(entry.first)) gone.push_back(entry.first);
    for (unsigned index : gone) Leave(index, events);
    for (const auto& entry : now) {
        if (m_listed.count(entry.first))
            m_names.Renamed(entry.first, entry.second.name);
        else
            Arrive(entry.second, events);
    }
}

bool LinuxDevice::Watch(int fd) {
    epoll_event e;
    std::memset(&e, 0, sizeof e);
    e.events = EPOLLIN;
    e.data.fd = fd;
    return ::epoll_ctl(m_poll.Get(), EPOLL_CTL_ADD, fd, &e) == 0;
}

void LinuxDevice::Unwatch(int fd) { ::epoll_ctl(m_poll.Get(), EPOLL_CTL_DEL, fd, nullptr); }

void LinuxDevice::OnRfkillReady(Events* events) {
    std::vector<linuxdev::RfkillEvent> records;
    const bool open = m_rfkill.ReadAvailable(&records);
    for (const linuxdev::RfkillEvent& r : records) OnRfkill(r, events);
    if (!open) Unwatch(m_rfkill.Get());
}

void LinuxDevice::OnLinksReady(Events* events) {
    std::vector<linuxdev::LinkChange> changes;
    const linuxdev::LinkRead read = linuxdev::ReadLinkChanges(m_links.Get(), &changes);
    for (const linuxdev::LinkChange& c : changes) OnLink(c, events);
    if (read == linuxdev::LinkRead::kOverrun) Resync(events);
    if (read == linuxdev::LinkRead::kEnded) Unwatch(m_links.Get());
}

bool LinuxDevice::WatchBus(int op) {
    epoll_event e;
    std::memset(&e, 0, sizeof e);
    e.events = m_nm->Events();
    e.data.fd = m_nm->Fd();
    return ::epoll_ctl(m_poll.Get(), op, e.data.fd, &e) == 0;
}

bool LinuxDevice::OnBus(Events* events) {
    if (m_nm->Process()) RaisePowerChanges(events);
    return m_nm->Connected() && WatchBus(EPOLL_CTL_MOD);
}

void LinuxDevice::Run() {
    if (!m_poll || !m_stop || !Watch(m_stop.Get())) return;
    if (m_rfkill.Present()) Watch(m_rfkill.Get());
    if (m_links) Watch(m_links.Get());
    if (m_nodeWatch) Watch(m_nodeWatch.Get());
    int bus = m_nm && m_nm->Connected() && WatchBus(EPOLL_CTL_ADD) ? m_nm->Fd() : -1;

    for (;;) {
        epoll_event ready[4];
        const int n = sys::RetryOnEintr(
            [&] { return ::epoll_wait(m_poll.Get(), ready, 4, bus >= 0 ? m_nm->TimeoutMs() : -1); });
        if (n < 0) return;
        Events events;
        // Whatever woke the reader, sd-bus decides whether its connection has work.
        if (bus >= 0 && !OnBus(&events)) bus = -1;
        for (int i = 0; i < n; ++i) {
            const int fd = ready[i].data.fd;
            if (fd == m_stop.Get()) return;
            if (fd == bus) continue;
            if (m_rfkill.Present() && fd == m_rfkill.Get())
                OnRfkillReady(&events);
            else if (m_links && fd == m_links.Get())
                OnLinksReady(&events);
            else if (m_nodeWatch && fd == m_nodeWatch.Get())
                OnRfkillNodeReady(&events);
        }
        for (const auto& e : events) m_listeners.Raise(e.first, e.second);
    }
}

}  // namespace ce
