/*
 * Builds a throwaway machine in a temporary folder and plays the kernel to a real LinuxDevice
 * running on it. Start gives the device one end of two socket pairs; records and link messages
 * sent on the other ends reach it as kernel events, and TakeWrites collects what it writes back.
 * Helpers that both edit the sysfs tree and send an event edit first, so a device that reads the
 * tree on the event finds the new state. Events the device raises are gathered in one list under a
 * mutex, which Seen copies and WaitFor waits on.
 */
#include "LinuxTesting.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace linuxtest {

namespace {

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text << "\n";
}

// The process id separates test programs running side by side and the counter separates machines
// within one. A folder left by an earlier process with the same id is emptied first.
fs::path FreshFolder() {
    static std::atomic<int> counter{0};
    fs::path dir = fs::temp_directory_path() /
                   ("tarnvale-linux-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void NonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

Machine::Machine(const std::string& tree) : m_root(FreshFolder()) {
    // Links are copied as links: followed, they would become separate folders, and the tree would
    // lose the relations that sysfs expresses by linking.
    fs::copy(fs::path(LINUX_FIXTURES) / tree, m_root,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

Machine::~Machine() {
    // The device goes first, because its callbacks use this object and closing the far ends under
    // a live device would look to it like ended streams.
    m_device.reset();
    if (m_rfkillKernel >= 0) ::close(m_rfkillKernel);
    if (m_linksKernel >= 0) ::close(m_linksKernel);
    std::error_code ec;
    // The overload with an error code does not throw on a file system error, which matters in a
    // destructor.
    fs::remove_all(m_root, ec);
}

ce::linuxdev::RfkillChannel Machine::OpenRfkill(bool writable) {
    int pair[2];
    EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair));
    NonBlocking(pair[0]);
    NonBlocking(pair[1]);
    // A reopen replaces the pair, and the old far end is closed so that sends and TakeWrites
    // concern only the newest channel.
    if (m_rfkillKernel >= 0) ::close(m_rfkillKernel);
    m_rfkillKernel = pair[1];
    for (const ce::linuxdev::RfkillState& s : ce::linuxdev::Sysfs((m_root / "sys").string()).Switches()) {
        struct rfkill_event e;
        std::memset(&e, 0, sizeof e);
        e.idx = s.index;
        e.type = s.type == "wlan" ? RFKILL_TYPE_WLAN : RFKILL_TYPE_BLUETOOTH;
        e.op = RFKILL_OP_ADD;
        e.soft = s.soft;
        e.hard = s.hard;
        // The records are queued before the channel is handed over, so the device's first read
        // already finds the complete list of switches.
        SendRecord(&e, sizeof e);
    }
    return ce::linuxdev::RfkillChannel(ce::Fd(pair[0]), writable);
}

ce::LinuxDevice& Machine::Start(Access access) {
    ce::LinuxDevice::Kernel kernel;
    kernel.sysfsRoot = (m_root / "sys").string();
    kernel.procRoot = (m_root / "proc").string();
    if (access != Access::kNone)
        kernel.rfkill = OpenRfkill(access == Access::kReadWrite);
    else
        kernel.rfkillError = rfkillError;
    // On the reader, which the test then waits for through the events it raises.
    kernel.openRfkill = [this, access](int* error) {
        // Failed attempts count as well, so a test can see that the device tried.
        ++m_lateOpens;
        *error = rfkillError;
        if (!m_rfkillAppeared) return ce::linuxdev::RfkillChannel();
        *error = 0;
        // A device started read-only gets a writable channel only after RfkillGranted; one started
        // with kNone gets it as soon as the node has appeared.
        return OpenRfkill(access != Access::kReadOnly || m_rfkillGranted);
    };
    // The folder exists from the start but the node does not, so RfkillGranted can create the node
    // later.
    fs::create_directories(m_root / "dev");
    kernel.rfkillNode = (m_root / "dev/rfkill").string();
    int links[2];
    EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, links));
    NonBlocking(links[0]);
    m_linksKernel = links[1];
    kernel.links = ce::Fd(links[0]);
    // The member is looked up at each call, and an unset function answers false instead of
    // throwing.
    kernel.ssid = [this](unsigned ifindex, std::string* answer) { return ssid && ssid(ifindex, answer); };
    kernel.addresses = [this] { return addresses; };
    if (!networkManagerBus.empty()) {
        std::string error;
        kernel.networkManager = ce::linuxdev::NetworkManager::Connect(networkManagerBus, &error);
        EXPECT_TRUE(kernel.networkManager) << error;
    }
    m_device = std::make_unique<ce::LinuxDevice>(std::move(kernel));
    m_device->Subscribe([this](DWORD type, const std::string& adapter) { Raised(type, adapter); });
    return *m_device;
}

void Machine::RfkillGranted() {
    // This flag is set before the other because the opener tests m_rfkillAppeared first: in the
    // opposite order it could open read-only in between. The node changes last, so a device that
    // reacts to it finds both flags set.
    m_rfkillGranted = true;
    m_rfkillAppeared = true;
    const fs::path node = m_root / "dev/rfkill";
    if (!fs::exists(node)) WriteFile(node, "");
    fs::permissions(node, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write);
}

void Machine::SetSwitch(unsigned index, bool soft, bool hard) {
    const fs::path dir = m_root / "sys/class/rfkill" / ("rfkill" + std::to_string(index));
    WriteFile(dir / "soft", soft ? "1" : "0");
    WriteFile(dir / "hard", hard ? "1" : "0");
}

// The record is zero-filled beyond the struct, so a size above the struct's sends a longer record
// and a smaller one cuts it; size must not exceed 32. A removal leaves sysfs alone, and the
// folders go through RemovePhySwitch.
void Machine::Change(unsigned index, bool soft, bool hard, uint8_t op, size_t size, uint8_t type) {
    if (op != RFKILL_OP_DEL) SetSwitch(index, soft, hard);
    uint8_t record[32] = {};
    struct rfkill_event e;
    std::memset(&e, 0, sizeof e);
    e.idx = index;
    e.type = type;
    e.op = op;
    e.soft = soft;
    e.hard = hard;
    std::memcpy(record, &e, sizeof e);
    SendRecord(record, size);
}

void Machine::SendRecord(const void* data, size_t size) {
    ASSERT_EQ(static_cast<ssize_t>(size), ::send(m_rfkillKernel, data, size, 0)) << std::strerror(errno);
}

// The switch gets a folder under its phy as well as one in the rfkill class; the first is what
// ties it to the phy.
void Machine::AddPhySwitch(const std::string& phy, unsigned index, bool soft) {
    const std::string name = "rfkill" + std::to_string(index);
    fs::create_directories(m_root / "sys/class/ieee80211" / phy / name);
    WriteFile(m_root / "sys/class/ieee80211" / phy / name / "name", phy);
    const fs::path dir = m_root / "sys/class/rfkill" / name;
    fs::create_directories(dir);
    WriteFile(dir / "type", "wlan");
    SetSwitch(index, soft, false);
}

void Machine::RemovePhySwitch(const std::string& phy, unsigned index) {
    const std::string name = "rfkill" + std::to_string(index);
    fs::remove_all(m_root / "sys/class/ieee80211" / phy / name);
    fs::remove_all(m_root / "sys/class/rfkill" / name);
}

void Machine::AddInterface(const std::string& name, unsigned index, unsigned type, const std::string& phy) {
    const fs::path dir = m_root / "sys/class/net" / name;
    fs::create_directories(dir);
    WriteFile(dir / "ifindex", std::to_string(index));
    WriteFile(dir / "type", std::to_string(type));
    // Only the last digit of the index is used: index 12 gives 02:00:00:00:02:00, and so does
    // index 2.
    WriteFile(dir / "address", "02:00:00:00:0" + std::to_string(index % 10) + ":00");
    // The target is relative to the interface's own folder: from class/net/NAME two steps up lead
    // to class, then down to ieee80211.
    if (!phy.empty()) fs::create_directory_symlink("../../ieee80211/" + phy, dir / "phy80211");
}

void Machine::RemoveInterface(const std::string& name) { fs::remove_all(m_root / "sys/class/net" / name); }

void Machine::Plug(const std::string& name, unsigned index, const std::string& phy) {
    AddInterface(name, index, ARPHRD_ETHER, phy);
    SendLinks({LinkMessage(RTM_NEWLINK, static_cast<int>(index), ARPHRD_ETHER, name)});
}

void Machine::Unplug(const std::string& name, unsigned index) {
    RemoveInterface(name);
    SendLinks({LinkMessage(RTM_DELLINK, static_cast<int>(index), ARPHRD_ETHER, name)});
}

void Machine::SendLinks(const std::vector<std::vector<uint8_t>>& messages) {
    std::vector<uint8_t> datagram;
    for (const auto& m : messages) datagram.insert(datagram.end(), m.begin(), m.end());
    ASSERT_EQ(static_cast<ssize_t>(datagram.size()),
              ::send(m_linksKernel, datagram.data(), datagram.size(), 0));
}

// This takes only what is already queued and does not wait, so a test must first wait for some
// effect of the write it expects.
Writes Machine::TakeWrites() {
    Writes writes;
    uint8_t record[64];
    for (;;) {
        ssize_t n = ::recv(m_rfkillKernel, record, sizeof record, MSG_DONTWAIT);
        if (n <= 0) break;
        struct rfkill_event e;
        EXPECT_EQ(8, n) << "the device writes first-version records";
        std::memcpy(&e, record, sizeof e);
        EXPECT_EQ(RFKILL_OP_CHANGE, e.op);
        // The kernel's struct is packed, and emplace_back takes references, which cannot bind to a
        // packed field; hence the copy.
        const uint32_t index = e.idx;
        writes.emplace_back(index, e.soft != 0);
    }
    return writes;
}

void Machine::Raised(DWORD type, const std::string& adapter) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.emplace_back(type, adapter);
    m_changed.notify_all();
}

Events Machine::Seen() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

bool Machine::WaitFor(size_t n) {
    // n counts from the device's start, not from this call. The condition is tested before
    // sleeping, so events that came earlier are not missed.
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_events.size() >= n; });
}

std::vector<uint8_t> LinkMessage(uint16_t type, int index, unsigned short arphrd, const std::string& name) {
    // For "eth0" the name takes 5 bytes with its NUL and its attribute 12 after padding, so the
    // payload is 16 + 12 = 28 and the message 44. The attribute's own length stays unpadded, at 9.
    const size_t payload = NLMSG_ALIGN(sizeof(ifinfomsg)) + RTA_SPACE(name.size() + 1);
    std::vector<uint8_t> message(NLMSG_SPACE(payload), 0);
    nlmsghdr* header = reinterpret_cast<nlmsghdr*>(message.data());
    header->nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(payload));
    header->nlmsg_type = type;
    ifinfomsg* info = static_cast<ifinfomsg*>(NLMSG_DATA(header));
    info->ifi_family = AF_UNSPEC;
    info->ifi_index = index;
    info->ifi_type = arphrd;
    rtattr* attribute = IFLA_RTA(info);
    attribute->rta_type = IFLA_IFNAME;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(name.size() + 1));
    std::memcpy(RTA_DATA(attribute), name.c_str(), name.size() + 1);
    return message;
}

}  // namespace linuxtest
