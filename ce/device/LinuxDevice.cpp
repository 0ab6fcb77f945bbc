#include "device/LinuxDevice.h"

#include "device/linux/Nl80211.h"

#include <iphlpapi.h>
#include <nuiouser.h>
#include <pm.h>

#include <linux/rfkill.h>
#include <net/if_arp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>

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

}  // namespace

std::string RfkillNotice(int error, bool readable) {
    const std::string why = std::strerror(error);
    const std::string access =
        "; run Tarnvale in the active session of this machine's seat (systemd's uaccess rule "
        "gives that user /dev/rfkill) or as root";
    if (error == ENOENT)
        return "no /dev/rfkill (this kernel has no rfkill): adapters are shown at D0 and the "
               "radio cannot be switched";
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
    notice->clear();
    if (error != 0) *notice = RfkillNotice(error, kernel.rfkill.Present());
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
    : m_sysfs(std::move(kernel.sysfsRoot)),
      m_procRoot(std::move(kernel.procRoot)),
      m_rfkill(std::move(kernel.rfkill)),
      m_links(std::move(kernel.links)),
      m_ssid(std::move(kernel.ssid)),
      m_addresses(std::move(kernel.addresses)),
      m_nm(std::move(kernel.networkManager)),
      m_stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    for (const linuxdev::RfkillState& s : m_sysfs.Switches())
        m_switches[s.index] = {s.soft, s.hard};
    // The kernel queues an ADD for every switch at open: the stream's view starts here.
    std::vector<linuxdev::RfkillEvent> pending;
    if (m_rfkill.Present() && !m_rfkill.ReadAvailable(&pending))
        m_rfkill = linuxdev::RfkillChannel();
    Events ignored;
    for (const linuxdev::RfkillEvent& e : pending) OnRfkill(e, &ignored);
    if (m_nm) m_nm->Settle(kNetworkManagerStart);
    for (const NetInterface& nif : m_sysfs.Interfaces()) {
        if (!Listed(nif.type, nif.name)) continue;
        m_listed[nif.index] = nif.name;
        if (nif.wireless) m_blocked[nif.name] = BlockedAsTold(nif);
    }
    m_reader = std::thread([this] { Run(); });
}

LinuxDevice::~LinuxDevice() {
    const uint64_t one = 1;
    if (m_stop && ::write(m_stop.Get(), &one, sizeof one) != sizeof one) std::perror("eventfd");
    if (m_reader.joinable()) m_reader.join();
}

bool LinuxDevice::Find(const std::string& name, NetInterface* nif) const {
    return m_sysfs.Interface(name, nif) && Listed(nif->type, nif->name);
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
        if (!Listed(nif.type, nif.name)) continue;
        AdapterInfo a;
        a.name = nif.name;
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
    const bool off = state == D4;
    if (!nif.wireless) return ERROR_NOT_SUPPORTED;
    if (!m_rfkill.Present()) return ERROR_NOT_SUPPORTED;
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
        const bool hard = std::any_of(phy.begin(), phy.end(),
                                      [](const linuxdev::RfkillState& s) { return s.hard; });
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

void LinuxDevice::OnRfkill(const linuxdev::RfkillEvent& event, Events* events) {
    switch (event.op) {
        case RFKILL_OP_ADD:
        case RFKILL_OP_CHANGE:
            m_switches[event.index] = {event.soft, event.hard};
            break;
        case RFKILL_OP_DEL:
            m_switches.erase(event.index);
            break;
        default:
            return;
    }
    Reevaluate(events);
}

void LinuxDevice::Reevaluate(Events* events) {
    for (const NetInterface& nif : m_sysfs.Interfaces()) {
        if (!nif.wireless || !m_listed.count(nif.index)) continue;
        const bool blocked = BlockedAsTold(nif);
        auto it = m_blocked.find(nif.name);
        if (it == m_blocked.end()) {
            m_blocked[nif.name] = blocked;
        } else if (it->second != blocked) {
            it->second = blocked;
            events->emplace_back(blocked ? kDevicePowerDown : kDevicePowerUp, nif.name);
        }
    }
}

void LinuxDevice::Arrive(const NetInterface& nif, Events* events) {
    m_listed[nif.index] = nif.name;
    if (nif.wireless) m_blocked[nif.name] = BlockedAsTold(nif);
    events->emplace_back(NDISUIO_NOTIFICATION_ADAPTER_ARRIVAL, nif.name);
}

void LinuxDevice::OnLink(const linuxdev::LinkChange& change, Events* events) {
    auto known = m_listed.find(change.index);
    if (known != m_listed.end() && (change.removed || known->second != change.name)) {
        // Gone, or renamed: the old name is gone.
        const std::string name = known->second;
        m_listed.erase(known);
        m_blocked.erase(name);
        events->emplace_back(NDISUIO_NOTIFICATION_ADAPTER_REMOVAL, name);
        known = m_listed.end();
    }
    if (change.removed || known != m_listed.end() || !Listed(change.type, change.name)) return;
    NetInterface nif;
    // Not in sysfs (already gone again, or a name from another namespace): its
    // removal will follow, or it never was ours.
    if (!m_sysfs.Interface(change.name, &nif) || nif.index != change.index) return;
    Arrive(nif, events);
}

void LinuxDevice::Resync(Events* events) {
    std::map<unsigned, NetInterface> now;
    for (NetInterface& nif : m_sysfs.Interfaces())
        if (Listed(nif.type, nif.name)) now[nif.index] = std::move(nif);
    for (auto it = m_listed.begin(); it != m_listed.end();) {
        auto present = now.find(it->first);
        if (present != now.end() && present->second.name == it->second) {
            ++it;
            continue;
        }
        m_blocked.erase(it->second);
        events->emplace_back(NDISUIO_NOTIFICATION_ADAPTER_REMOVAL, it->second);
        it = m_listed.erase(it);
    }
    for (const auto& entry : now)
        if (!m_listed.count(entry.first)) Arrive(entry.second, events);
}

void LinuxDevice::Run() {
    Fd poll(::epoll_create1(EPOLL_CLOEXEC));
    if (!poll || !m_stop) return;
    auto watch = [&](int fd, uint32_t events = EPOLLIN, int op = EPOLL_CTL_ADD) {
        epoll_event e;
        std::memset(&e, 0, sizeof e);
        e.events = events;
        e.data.fd = fd;
        return ::epoll_ctl(poll.Get(), op, fd, &e) == 0;
    };
    auto unwatch = [&](int fd) { ::epoll_ctl(poll.Get(), EPOLL_CTL_DEL, fd, nullptr); };
    if (!watch(m_stop.Get())) return;
    if (m_rfkill.Present()) watch(m_rfkill.Get());
    if (m_links) watch(m_links.Get());
    int bus = m_nm && m_nm->Connected() ? m_nm->Fd() : -1;
    if (bus >= 0) watch(bus, m_nm->Events());

    for (;;) {
        epoll_event ready[4];
        const int timeout = bus >= 0 ? m_nm->TimeoutMs() : -1;
        int n = ::epoll_wait(poll.Get(), ready, 4, timeout);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        Events events;
        // A D-Bus call's time-out is due, or the bus has something: sd-bus decides.
        if (bus >= 0) {
            if (m_nm->Process()) Reevaluate(&events);
            if (m_nm->Connected())
                watch(bus, m_nm->Events(), EPOLL_CTL_MOD);
            else
                bus = -1;  // closed, and so out of the epoll set
        }
        for (int i = 0; i < n; ++i) {
            const int fd = ready[i].data.fd;
            if (fd == m_stop.Get()) return;
            if (fd == bus) continue;
            if (m_rfkill.Present() && fd == m_rfkill.Get()) {
                std::vector<linuxdev::RfkillEvent> records;
                const bool open = m_rfkill.ReadAvailable(&records);
                for (const linuxdev::RfkillEvent& r : records) OnRfkill(r, &events);
                if (!open) unwatch(fd);
            } else if (m_links && fd == m_links.Get()) {
                std::vector<linuxdev::LinkChange> changes;
                const linuxdev::LinkRead read = linuxdev::ReadLinkChanges(fd, &changes);
                for (const linuxdev::LinkChange& c : changes) OnLink(c, &events);
                if (read == linuxdev::LinkRead::kOverrun) Resync(&events);
                if (read == linuxdev::LinkRead::kEnded) unwatch(fd);
            }
        }
        for (const auto& e : events) m_listeners.Raise(e.first, e.second);
    }
}

}  // namespace ce
