// The linux device: this machine's network interfaces and WiFi radios. Internal to
// the CE layer.
//  - Adapters: ARPHRD_ETHER interfaces but loopback, in ifindex order, from sysfs;
//    wireless when the interface has a phy80211; IPv4 from the kernel's address list,
//    the gateway from its routing table.
//  - Power: D4 while any rfkill switch of the interface's phy is blocked (soft or hard),
//    or while NetworkManager runs, manages the interface and has its Wi-Fi switch
//    (WirelessEnabled) off; else D0. There are no D1 to D3, which count as D0. SetPower
//    writes RFKILL_OP_CHANGE on /dev/rfkill and returns without waiting for the kernel;
//    to switch on, it also sets NetworkManager's switch on.
//  - Events: one reader thread blocks in epoll on the rfkill event stream and an
//    rtnetlink link socket (and NetworkManager's D-Bus connection). Every change of a
//    listed wireless interface's power, whoever made it, raises
//    kDevicePowerDown/kDevicePowerUp once; a listed interface
//    appearing or vanishing raises NDISUIO_NOTIFICATION_ADAPTER_ARRIVAL/_REMOVAL.
#pragma once

#include "device/Device.h"
#include "base/Fd.h"
#include "device/linux/Links.h"
#include "device/linux/Listeners.h"
#include "device/linux/NetworkManager.h"
#include "device/linux/Rfkill.h"
#include "device/linux/Sysfs.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ce {

// SetPower's answer when a hardware switch holds the radio off (ERROR_WRITE_PROTECT:
// like a memory card's lock slider, only the user's hand can move it).
constexpr DWORD kHardBlocked = ERROR_WRITE_PROTECT;

// The start-up line when /dev/rfkill could not be opened read-write (error: its errno;
// readable: opened read-only instead): what follows for the radio, and how to get access.
std::string RfkillNotice(int error, bool readable);

class LinuxDevice : public Device {
public:
    // What the device talks to. OpenKernel gives this machine's; tests give a fixture
    // tree, a socket standing in for /dev/rfkill and their own SSID and address answers.
    struct Kernel {
        std::string sysfsRoot = "/sys";
        std::string procRoot = "/proc";
        linuxdev::RfkillChannel rfkill;
        Fd links;  // rtnetlink link group; invalid: no arrival/removal events
        std::function<bool(unsigned ifindex, std::string* ssid)> ssid;
        std::function<std::map<std::string, linuxdev::Ipv4>()> addresses;
        // NetworkManager's switch; null: as on a machine without NetworkManager.
        std::unique_ptr<linuxdev::NetworkManager> networkManager;
    };
    // This machine's kernel. *notice: one line saying why the radio cannot be switched
    // and how to get access, or empty when it can.
    static Kernel OpenKernel(std::string* notice);

    // Reads the starting state, then starts the reader thread.
    explicit LinuxDevice(Kernel kernel);
    // Stops and joins the reader; no listener runs once it returns.
    ~LinuxDevice() override;

    const char* Name() const override { return "linux"; }
    std::vector<AdapterInfo> Adapters() override;
    std::vector<AdapterInfo> AllAdapters() override { return Adapters(); }
    // ERROR_NOT_SUPPORTED for a wired adapter; ERROR_GEN_FAILURE for a wireless one
    // that is blocked, not associated or unanswered by nl80211.
    DWORD QuerySsid(const std::string& adapter, std::string* ssid) override;
    DWORD GetPower(const std::string& adapter, DWORD* state) override;
    // D4 soft-blocks the phy's switches (NetworkManager follows); D0 to D3 unblock them
    // and every soft-blocked wlan switch that belongs to no phy (a platform switch), and
    // set NetworkManager's switch on while it holds the interface off. Errors, state
    // unchanged: ERROR_ACCESS_DENIED (/dev/rfkill read-only, or NetworkManager refused),
    // ERROR_NOT_SUPPORTED (no /dev/rfkill, or nothing to switch: wired, or a phy without
    // rfkill), kHardBlocked.
    DWORD SetPower(const std::string& adapter, DWORD state) override;
    int Subscribe(Listener listener) override { return m_listeners.Subscribe(std::move(listener)); }
    void Unsubscribe(int token) override { m_listeners.Unsubscribe(token); }

private:
    using Events = std::vector<std::pair<DWORD, std::string>>;

    bool Find(const std::string& name, linuxdev::NetInterface* nif) const;
    bool BlockedNow(const linuxdev::NetInterface& nif) const;  // by sysfs
    // Reader side: state as the event streams told it.
    bool BlockedAsTold(const linuxdev::NetInterface& nif) const;
    bool HeldOff(const linuxdev::NetInterface& nif) const;  // by NetworkManager
    void Reevaluate(Events* events);
    void OnRfkill(const linuxdev::RfkillEvent& event, Events* events);
    void OnLink(const linuxdev::LinkChange& change, Events* events);
    void Arrive(const linuxdev::NetInterface& nif, Events* events);
    void Resync(Events* events);
    void Run();

    const linuxdev::Sysfs m_sysfs;
    const std::string m_procRoot;
    linuxdev::RfkillChannel m_rfkill;
    Fd m_links;
    std::function<bool(unsigned, std::string*)> m_ssid;
    std::function<std::map<std::string, linuxdev::Ipv4>()> m_addresses;
    std::unique_ptr<linuxdev::NetworkManager> m_nm;  // the reader processes it
    linuxdev::Listeners m_listeners;

    // The reader's own (filled before it starts, then touched by it alone).
    struct Switch {
        bool soft = false;
        bool hard = false;
    };
    std::map<unsigned, Switch> m_switches;     // by rfkill index
    std::map<unsigned, std::string> m_listed;  // listed interfaces by ifindex
    std::map<std::string, bool> m_blocked;     // listed wireless interfaces: off

    Fd m_stop;  // eventfd
    std::thread m_reader;
};

}  // namespace ce
