// The linux device: this machine's network interfaces and WiFi radios. Internal to
// the CE layer.
//  - Adapters: ARPHRD_ETHER interfaces but loopback, in ifindex order, from sysfs;
//    wireless when the interface has a phy80211; IPv4 from the kernel's address list,
//    the gateway from its routing table.
//  - Names (linux/Names.h): an adapter is named as the kernel named its interface when
//    the device first saw it, and the name stays bound to that interface (by ifindex)
//    while it exists. After `ip link set wlan0 name wlp2s0`, GetAdaptersInfo still lists
//    it as wlan0, and requests and events for wlan0 are about it; wlp2s0 is no adapter's
//    name (a request reaches an interface by the name it is listed under, or by the
//    kernel's before the device has named it). An interface that the kernel gives a name
//    bound to another (a new wlan0 beside the renamed one) is not listed and not reached
//    by that name: GetAdaptersInfo cannot list one name twice, and the name belongs to
//    the adapter a program has stored it for. It arrives once the name is free (its
//    holder gone) or once the kernel renames it to a free one.
//  - Power: D4 while any rfkill switch of the interface's phy is blocked (soft or hard),
//    or while NetworkManager runs, manages the interface and has its Wi-Fi switch
//    (WirelessEnabled) off; else D0. There are no D1 to D3, which count as D0. SetPower
//    writes RFKILL_OP_CHANGE on /dev/rfkill and returns without waiting for the kernel;
//    to switch on, it also sets NetworkManager's switch on. Where /dev/rfkill was
//    missing at start (rfkill is a module, loaded with the first radio's driver), the
//    reader opens it when a wireless interface arrives; from then on it is followed and
//    switched as if it had been there. One that cannot be opened read-write (devtmpfs
//    makes it root's 0600, and udev gives the seat's user access a moment later) is
//    opened again when its node changes, by inotify on its folder, until it is.
//  - Events: one reader thread blocks in epoll on the rfkill event stream, an rtnetlink
//    link socket and NetworkManager's D-Bus connection. Every change of a listed
//    wireless interface's power, whoever made it, raises kDevicePowerDown/kDevicePowerUp
//    once. A listed interface appearing raises NDISUIO_NOTIFICATION_ADAPTER_ARRIVAL, a
//    wireless one then the power it came in (up on, down off); one vanishing raises
//    kDevicePowerDown first when its radio was on, then _REMOVAL: an adapter's power
//    events lie between its arrival and its removal. A rename in the kernel raises nothing.
#pragma once

#include "device/Device.h"
#include "base/Fd.h"
#include "device/linux/Links.h"
#include "device/Listeners.h"
#include "device/linux/Names.h"
#include "device/linux/NetworkManager.h"
#include "device/linux/Rfkill.h"
#include "device/linux/Sysfs.h"

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
        int rfkillError = ENOENT;  // without a channel: the errno of its open
        // Opens /dev/rfkill again, on the reader, when a wireless interface arrives while
        // there is none (*error: as RfkillChannel::Open's). Empty: never again.
        std::function<linuxdev::RfkillChannel(int* error)> openRfkill;
        // /dev/rfkill's path: while it cannot be opened read-write, its folder is watched
        // and a change of it (created, its mode or ACL set) opens it again. Empty: not.
        std::string rfkillNode;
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
    // unchanged: ERROR_ACCESS_DENIED (/dev/rfkill read-only, or not to be opened for
    // EACCES or EPERM, or NetworkManager refused), ERROR_NOT_SUPPORTED (no /dev/rfkill,
    // or nothing to switch: wired, or a phy without rfkill), kHardBlocked.
    DWORD SetPower(const std::string& adapter, DWORD state) override;
    int Subscribe(Listener listener) override { return m_listeners.Subscribe(std::move(listener)); }
    void Unsubscribe(int token) override { m_listeners.Unsubscribe(token); }

private:
    using Events = std::vector<std::pair<DWORD, std::string>>;

    // Requests: by a name handed out, its own interface only; else by the kernel's name.
    bool Find(const std::string& name, linuxdev::NetInterface* nif) const;
    bool BlockedNow(const linuxdev::NetInterface& nif) const;  // by sysfs
    DWORD WriteSwitches(const linuxdev::NetInterface& nif, bool off);

    // Reader side: state as the event streams told it.
    bool BlockedAsTold(const linuxdev::NetInterface& nif) const;
    bool HeldOff(const linuxdev::NetInterface& nif) const;  // by NetworkManager
    bool Apply(const linuxdev::RfkillEvent& event);
    void RaisePowerChanges(Events* events);
    void OnRfkill(const linuxdev::RfkillEvent& event, Events* events);
    void OpenRfkillLate(Events* events);
    void WatchRfkillNode();
    void OnRfkillNodeReady(Events* events);
    void OnLink(const linuxdev::LinkChange& change, Events* events);
    bool Track(const linuxdev::NetInterface& nif);
    bool FreeIfGone(const std::string& name);
    void Arrive(const linuxdev::NetInterface& nif, Events* events);
    void Leave(unsigned index, Events* events);
    void Resync(Events* events);
    bool Watch(int fd);
    void Unwatch(int fd);
    void OnRfkillReady(Events* events);
    void OnLinksReady(Events* events);
    // NetworkManager's connection, processed on every wake-up (messages waiting, or a
    // call's time-out due); true while it is watched (once the bus has gone, its fd is
    // closed and so out of the epoll set).
    bool WatchBus(int op);
    bool OnBus(Events* events);
    void Run();

    const linuxdev::Sysfs m_sysfs;
    const std::string m_procRoot;
    Fd m_links;
    std::function<bool(unsigned, std::string*)> m_ssid;
    std::function<std::map<std::string, linuxdev::Ipv4>()> m_addresses;
    std::function<linuxdev::RfkillChannel(int*)> m_openRfkill;
    Listeners m_listeners;
    linuxdev::Names m_names;

    // The reader sets these (late, when /dev/rfkill appears) and reads them without
    // the lock; SetPower reads them under it.
    std::mutex m_rfkillMutex;
    linuxdev::RfkillChannel m_rfkill;
    int m_rfkillError;

    std::unique_ptr<linuxdev::NetworkManager> m_nm;  // the reader processes it

    // The reader's own (filled before it starts, then touched by it alone).
    struct Switch {
        bool soft = false;
        bool hard = false;
    };
    struct Announced {
        std::string name;  // as handed out
        bool wireless = false;
        bool blocked = false;  // off, as last raised
    };
    std::map<unsigned, Switch> m_switches;   // by rfkill index
    std::map<unsigned, Announced> m_listed;  // by ifindex
    std::string m_rfkillNode;
    Fd m_nodeWatch;  // inotify on m_rfkillNode's folder while not opened read-write

    Fd m_poll;  // epoll
    Fd m_stop;  // eventfd
    std::thread m_reader;
};

}  // namespace ce
