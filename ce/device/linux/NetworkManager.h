// NetworkManager's Wi-Fi switch, followed and set over D-Bus (sd-bus). NetworkManager's
// WirelessEnabled is its own switch and no WLAN rfkill switch blocked: while it is false,
// NetworkManager keeps every interface it manages down, whatever their phys say.
//  - The view: whether NetworkManager owns its name, its WirelessEnabled, and the
//    interfaces it manages (its devices' Interface and Managed), from one
//    GetManagedObjects when it appears, then from its signals: PropertiesChanged of the
//    manager and of its devices, InterfacesAdded/Removed, NameOwnerChanged. The reply and the signals are
//    handled in the order the bus delivered them, so no older signal overwrites a newer
//    reply. Until the reply is in, NetworkManager counts as absent.
//  - Threads: the reader alone processes the connection (its fd in the reader's epoll;
//    idle, nothing wakes it); any thread reads the view. Enable talks over a connection
//    of its own, so that no reply it waits for takes the reader's messages.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace ce::linuxdev {

class NetworkManager {
public:
    // Connects to the bus at address (a D-Bus address; "" is the system bus) and asks for
    // the view. Null with *error when there is no such bus.
    static std::unique_ptr<NetworkManager> Connect(const std::string& address, std::string* error);
    ~NetworkManager();
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // The reader's side. Fd: to watch for Events() (EPOLLIN, EPOLLOUT), with at most
    // TimeoutMs() until Process is due anyway (-1: none; only while a call is pending).
    int Fd() const;
    uint32_t Events() const;
    int TimeoutMs() const;
    // Handles everything waiting; true when the view may have changed. Once the bus has
    // gone, Connected() is false and the view is NetworkManager's absence.
    bool Process();
    bool Connected() const { return m_bus != nullptr; }
    // Processes until the first view is complete or the time is up (before the reader starts).
    void Settle(std::chrono::milliseconds limit);

    // Any thread. True while NetworkManager manages the interface and its switch is off.
    bool HoldsOff(const std::string& interface) const;
    // Sets WirelessEnabled true (NetworkManager asks polkit). ERROR_SUCCESS, also when
    // NetworkManager has gone meanwhile; ERROR_ACCESS_DENIED when refused;
    // ERROR_GEN_FAILURE when it cannot be asked or fails otherwise.
    DWORD Enable();

private:
    struct Device {
        std::string interface;
        bool managed = false;
    };
    struct View {
        bool present = false;  // owns its name and its objects were read
        bool wirelessEnabled = true;
        std::map<std::string, Device> devices;  // by object path
    };

    NetworkManager(sd_bus* bus, std::string address);
    bool Watch();
    void Load();
    void Lost();
    void ReadProperties(sd_bus_message* m, const std::string& path, const std::string& interface, View* view);
    void ReadInterfaces(sd_bus_message* m, const std::string& path, View* view);

    struct Handlers;  // sd-bus's callbacks (they need sd_bus_error, a typedef)
    friend struct Handlers;

    sd_bus* m_bus;
    const std::string m_address;
    // The reader's own.
    std::string m_owner;            // NetworkManager's unique name; "" while absent
    sd_bus_slot* m_load = nullptr;  // the pending GetManagedObjects
    bool m_settled = false;         // the first view is complete
    bool m_changed = false;

    mutable std::mutex m_mutex;  // m_view
    View m_view;
};

}  // namespace ce::linuxdev
