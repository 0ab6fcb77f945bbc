// A small machine for the linux device's tests: a copy of a sysfs fixture tree, a
// SOCK_SEQPACKET pair standing in for /dev/rfkill (one record per read, as the
// device) and a datagram pair standing in for the rtnetlink link socket. The test
// plays the kernel on the far ends.
#pragma once

#include "device/LinuxDevice.h"

#include <linux/rfkill.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace linuxtest {

namespace fs = std::filesystem;

using Events = std::vector<std::pair<DWORD, std::string>>;

// What the device asked the kernel: (switch index, soft block).
using Writes = std::vector<std::pair<uint32_t, bool>>;

enum class Access { kReadWrite, kReadOnly, kNone };

class Machine {
public:
    // Copies tests/device/sysfs/TREE to a fresh folder.
    explicit Machine(const std::string& tree);
    ~Machine();

    // Makes the device; before it starts, the kernel end has queued an ADD for every
    // switch in the tree, as the kernel does at open. kNone: the open failed with
    // rfkillError, and opens again fail so until RfkillAppears.
    ce::LinuxDevice& Start(Access access = Access::kReadWrite);
    // /dev/rfkill is there from now on: the device's next open of it succeeds.
    void RfkillAppears() { m_rfkillAppeared = true; }
    // udev gives this user /dev/rfkill: it is there and opens read-write from now on,
    // and its node (under Root()/dev) is created or has its mode set.
    void RfkillGranted();
    // How often the device opened /dev/rfkill after its start.
    int LateOpens() const { return m_lateOpens; }
    ce::LinuxDevice& Device() { return *m_device; }
    void Stop() { m_device.reset(); }

    // sysfs state of a switch, with no event.
    void SetSwitch(unsigned index, bool soft, bool hard);
    // sysfs state and a record of the given op and size (8: the first version).
    void Change(unsigned index, bool soft, bool hard, uint8_t op = RFKILL_OP_CHANGE, size_t size = 8,
                uint8_t type = RFKILL_TYPE_WLAN);
    // A raw record of any size, sysfs untouched.
    void SendRecord(const void* data, size_t size);
    // A wlan switch of a phy appears in sysfs (no event).
    void AddPhySwitch(const std::string& phy, unsigned index, bool soft);
    void RemovePhySwitch(const std::string& phy, unsigned index);
    // An interface appears in sysfs, or vanishes (no event).
    void AddInterface(const std::string& name, unsigned index, unsigned type, const std::string& phy);
    void RemoveInterface(const std::string& name);
    // An Ethernet-type interface appears in sysfs, then its RTM_NEWLINK reaches the
    // device; Unplug: it vanishes, then its RTM_DELLINK.
    void Plug(const std::string& name, unsigned index, const std::string& phy);
    void Unplug(const std::string& name, unsigned index);
    // One datagram of link messages to the device.
    void SendLinks(const std::vector<std::vector<uint8_t>>& messages);

    Writes TakeWrites();

    // The device's nl80211 and address answers (set before Start).
    std::function<bool(unsigned ifindex, std::string* ssid)> ssid;
    std::map<std::string, ce::linuxdev::Ipv4> addresses;
    int rfkillError = ENOENT;  // with Access::kNone
    // A D-Bus address (set before Start): the device follows NetworkManager on that bus.
    std::string networkManagerBus;

    // Events the device raised, collected by a listener.
    Events Seen();
    // Waits until at least n events were raised; false after a long time without.
    bool WaitFor(size_t n);
    fs::path Root() const { return m_root; }

private:
    void Raised(DWORD type, const std::string& adapter);
    // A channel whose kernel end has queued an ADD for every switch in the tree.
    ce::linuxdev::RfkillChannel OpenRfkill(bool writable);

    fs::path m_root;
    int m_rfkillKernel = -1;
    int m_linksKernel = -1;
    std::atomic<bool> m_rfkillAppeared{false};
    std::atomic<bool> m_rfkillGranted{false};
    std::atomic<int> m_lateOpens{0};
    std::unique_ptr<ce::LinuxDevice> m_device;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Events m_events;
};

// An RTM_NEWLINK or RTM_DELLINK message.
std::vector<uint8_t> LinkMessage(uint16_t type, int index, unsigned short arphrd, const std::string& name);

}  // namespace linuxtest
