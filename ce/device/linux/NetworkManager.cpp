/*
 * Mirrors, over D-Bus, whether NetworkManager runs, whether it has wireless enabled and which
 * interfaces it manages. Connect subscribes to signals and asks for the current owner of the name;
 * the owner leads to Load, whose reply fills the view, and later signals amend it. The handlers
 * run inside Process, on the thread that calls it, and m_mutex guards the view because HoldsOff
 * may read it from elsewhere. Enable stands apart and uses a connection of its own.
 */
#include "device/linux/NetworkManager.h"

#include <systemd/sd-bus.h>

#include <sys/epoll.h>
#include <poll.h>
#include <time.h>

#include <climits>
#include <cstring>

namespace ce::linuxdev {

namespace {

constexpr char kName[] = "org.freedesktop.NetworkManager";
constexpr char kPath[] = "/org/freedesktop/NetworkManager";
constexpr char kInterface[] = "org.freedesktop.NetworkManager";
constexpr char kDeviceInterface[] = "org.freedesktop.NetworkManager.Device";
// Where NetworkManager's ObjectManager sits (above its own objects).
constexpr char kObjectsPath[] = "/org/freedesktop";
constexpr char kObjectManager[] = "org.freedesktop.DBus.ObjectManager";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";

// The matches name no sender: the bus would resolve NetworkManager's name, but a client
// cannot, so each handler compares the sender with the owner it knows. Property changes
// only of the manager's and the devices' own interfaces: those of access points, device
// statistics and scans, which come all the time, never wake the reader.
constexpr const char* kMatches[] = {
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.freedesktop.NetworkManager'",
    "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
    "path='/org/freedesktop/NetworkManager',arg0='org.freedesktop.NetworkManager'",
    "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
    "path_namespace='/org/freedesktop/NetworkManager/Devices',"
    "arg0='org.freedesktop.NetworkManager.Device'",
    "type='signal',path='/org/freedesktop',interface='org.freedesktop.DBus.ObjectManager',"
    "member='InterfacesAdded'",
    "type='signal',path='/org/freedesktop',interface='org.freedesktop.DBus.ObjectManager',"
    "member='InterfacesRemoved'",
};

// Ten seconds, in microseconds: the longest Enable waits for the reply to its call.
constexpr uint64_t kEnableTimeoutUsec = 10 * 1000 * 1000;

// Returns 0 or more on success, else a negative errno. An explicit address is set up by hand;
// marking it as a bus client makes sd-bus introduce itself to the daemon, without which the daemon
// would route no messages for it.
int Open(const std::string& address, sd_bus** bus) {
    if (address.empty()) return sd_bus_open_system(bus);
    int r = sd_bus_new(bus);
    if (r < 0) return r;
    if ((r = sd_bus_set_address(*bus, address.c_str())) < 0 || (r = sd_bus_set_bus_client(*bus, 1)) < 0 ||
        (r = sd_bus_start(*bus)) < 0) {
        *bus = sd_bus_unref(*bus);
        return r;
    }
    return 0;
}

// An empty owner matches nobody, so signals that come before the owner is known are ignored; the
// load that follows fetches the state they told of.
bool SentBy(sd_bus_message* m, const std::string& owner) {
    const char* sender = sd_bus_message_get_sender(m);
    return !owner.empty() && sender != nullptr && owner == sender;
}

// The variant next in m when it holds the type, else skipped: false.
bool ReadVariant(sd_bus_message* m, char type, void* value) {
    char kind = 0;
    const char* contents = nullptr;
    const char wanted[2] = {type, '\0'};
    // VALUE must fit the type: an int for 'b', a const char* for 's', whose text belongs to the
    // message and must be copied before that is released. Either way the read position ends up
    // behind the variant, which the caller needs to leave the surrounding entry.
    if (sd_bus_message_peek_type(m, &kind, &contents) > 0 && kind == 'v' && contents != nullptr &&
        std::strcmp(contents, wanted) == 0)
        return sd_bus_message_read(m, "v", wanted, value) > 0;
    sd_bus_message_skip(m, "v");
    return false;
}

}  // namespace

// The sd-bus callbacks, nested here so that they can reach the private members; SELF is the
// NetworkManager passed at registration.
struct NetworkManager::Handlers {
    static int OnNameOwner(sd_bus_message* m, void* self, sd_bus_error* error);
    static int OnOwnerChanged(sd_bus_message* m, void* self, sd_bus_error* error);
    static int OnObjects(sd_bus_message* m, void* self, sd_bus_error* error);
    static int OnPropertiesChanged(sd_bus_message* m, void* self, sd_bus_error* error);
    static int OnInterfacesAdded(sd_bus_message* m, void* self, sd_bus_error* error);
    static int OnInterfacesRemoved(sd_bus_message* m, void* self, sd_bus_error* error);
};

// Returns without waiting for any reply, so the view is still unfilled; Settle waits for the first
// answer. NetworkManager not running is no error here, only a bus that cannot be reached or
// watched.
std::unique_ptr<NetworkManager> NetworkManager::Connect(const std::string& address, std::string* error) {
    sd_bus* bus = nullptr;
    const int r = Open(address, &bus);
    if (r < 0) {
        *error = std::string("cannot connect to the ") + (address.empty() ? "system bus" : address) + ": " +
                 std::strerror(-r);
        return nullptr;
    }
    std::unique_ptr<NetworkManager> manager(new NetworkManager(bus, address));
    if (!manager->Watch()) {
        *error = "cannot watch NetworkManager on the bus";
        return nullptr;
    }
    return manager;
}

NetworkManager::NetworkManager(sd_bus* bus, std::string address)
    : m_bus(bus), m_address(std::move(address)) {}

NetworkManager::~NetworkManager() {
    // The pending call is cancelled before the connection closes, so its handler cannot run on a
    // half-destroyed object.
    sd_bus_slot_unref(m_load);
    if (m_bus != nullptr) sd_bus_flush_close_unref(m_bus);
}

bool NetworkManager::Watch() {
    sd_bus_message_handler_t handlers[] = {Handlers::OnOwnerChanged, Handlers::OnPropertiesChanged,
                                           Handlers::OnPropertiesChanged, Handlers::OnInterfacesAdded,
                                           Handlers::OnInterfacesRemoved};
    // Handler i serves match i, so both lists must change together. OnPropertiesChanged stands
    // twice because the manager and the devices have a match each.
    static_assert(sizeof handlers / sizeof handlers[0] == sizeof kMatches / sizeof kMatches[0]);
    // Floating slots (the connection owns them) and no waiting: the bus takes the
    // matches before the question that follows them on the same connection.
    for (size_t i = 0; i < sizeof handlers / sizeof handlers[0]; ++i)
        if (sd_bus_add_match_async(m_bus, nullptr, kMatches[i], handlers[i], nullptr, this) < 0) return false;
    return sd_bus_call_method_async(m_bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "GetNameOwner", Handlers::OnNameOwner, this, "s",
                                    kName) >= 0;
}

int NetworkManager::Fd() const { return m_bus != nullptr ? sd_bus_get_fd(m_bus) : -1; }

// sd-bus speaks in poll flags, the caller's loop in epoll flags. The wanted set can change after
// each Process, so it has to be asked for again.
uint32_t NetworkManager::Events() const {
    const int wanted = m_bus != nullptr ? sd_bus_get_events(m_bus) : 0;
    uint32_t events = 0;
    if (wanted > 0 && (wanted & POLLIN)) events |= EPOLLIN;
    if (wanted > 0 && (wanted & POLLOUT)) events |= EPOLLOUT;
    return events;
}

// Converts the absolute monotonic deadline of sd-bus into a wait from now; -1 means no deadline.
int NetworkManager::TimeoutMs() const {
    uint64_t due = UINT64_MAX;
    if (m_bus == nullptr || sd_bus_get_timeout(m_bus, &due) < 0 || due == UINT64_MAX) return -1;
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nowUsec = static_cast<uint64_t>(now.tv_sec) * 1000000u + now.tv_nsec / 1000;
    if (due <= nowUsec) return 0;
    // Rounded up, so the wait does not end before the deadline and spin: 1500 microseconds left
    // give (1500 + 999) / 1000 = 2 ms.
    const uint64_t ms = (due - nowUsec + 999) / 1000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Runs until sd-bus has nothing left to handle, as one call deals with at most one message.
// Returns whether a handler touched the view since the last call, which may also be true when the
// values stayed the same.
bool NetworkManager::Process() {
    if (m_bus == nullptr) return false;
    for (;;) {
        const int r = sd_bus_process(m_bus, nullptr);
        if (r == 0) break;
        if (r < 0) {
            // The bus itself has gone (its daemon stopped): nothing more will come.
            m_load = sd_bus_slot_unref(m_load);
            m_bus = sd_bus_flush_close_unref(m_bus);
            m_owner.clear();
            // No answer can come any more, so Settle must not wait for one.
            m_settled = true;
            Lost();
            break;
        }
    }
    const bool changed = m_changed;
    m_changed = false;
    return changed;
}

// Processes at least once, even with a limit of zero, then sleeps on the bus until the first
// answer is in, the bus is gone or the time is up.
void NetworkManager::Settle(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        Process();
        const auto left = deadline - std::chrono::steady_clock::now();
        if (m_settled || m_bus == nullptr || left <= left.zero()) return;
        sd_bus_wait(m_bus, std::chrono::duration_cast<std::chrono::microseconds>(left).count());
    }
}

bool NetworkManager::HoldsOff(const std::string& interface) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without a running NetworkManager, or with wireless enabled, nothing is held off, whatever
    // the device list says.
    if (!m_view.present || m_view.wirelessEnabled) return false;
    for (const auto& entry : m_view.devices)
        if (entry.second.managed && entry.second.interface == interface) return true;
    return false;
}

// Blocks the calling thread for the reply. The private connection keeps this wait off m_bus, which
// Process drives, and needs only m_address.
DWORD NetworkManager::Enable() {
    sd_bus* bus = nullptr;
    if (Open(m_address, &bus) < 0) return ERROR_GEN_FAILURE;
    sd_bus_set_method_call_timeout(bus, kEnableTimeoutUsec);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call_method(bus, kName, kPath, kProperties, "Set", &error, nullptr, "ssv",
                                     kInterface, "WirelessEnabled", "b", 1);
    // Success stands when NetworkManager is not on the bus: there is then nothing that keeps
    // wireless off. A refusal for lack of rights is told apart from all other failures, a timeout
    // among them.
    DWORD result = ERROR_SUCCESS;
    if (r < 0) {
        if (sd_bus_error_has_names(&error, "org.freedesktop.NetworkManager.PermissionDenied",
                                   SD_BUS_ERROR_ACCESS_DENIED, SD_BUS_ERROR_AUTH_FAILED,
                                   SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED))
            result = ERROR_ACCESS_DENIED;
        else if (!sd_bus_error_has_names(&error, SD_BUS_ERROR_SERVICE_UNKNOWN,
                                         SD_BUS_ERROR_NAME_HAS_NO_OWNER))
            result = ERROR_GEN_FAILURE;
    }
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return result;
}

void NetworkManager::Load() {
    // Dropping the slot cancels a load still under way, so at most one reply is awaited.
    m_load = sd_bus_slot_unref(m_load);
    // Addressed to the unique name of the owner, not the well-known one, so the answer comes from
    // the same process whose signals SentBy accepts.
    if (sd_bus_call_method_async(m_bus, &m_load, m_owner.c_str(), kObjectsPath, kObjectManager,
                                 "GetManagedObjects", Handlers::OnObjects, this, "") < 0)
        m_settled = true;
}

// Takes m_mutex itself, so it must not be called with the lock held.
void NetworkManager::Lost() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_view = View();
    m_changed = true;
}

// Expects M to stand before an array of property names and variants, and merges the known ones
// into VIEW; properties not in the message keep their values. When VIEW is m_view, the caller
// holds m_mutex.
void NetworkManager::ReadProperties(sd_bus_message* m, const std::string& path, const std::string& interface,
                                    View* view) {
    const bool manager = path == kPath && interface == kInterface;
    const bool device = interface == kDeviceInterface;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(m, "s", &name) <= 0) return;
        int flag = 0;
        const char* text = nullptr;
        if (manager && std::strcmp(name, "WirelessEnabled") == 0) {
            if (ReadVariant(m, 'b', &flag)) view->wirelessEnabled = flag != 0;
        } else if (device && std::strcmp(name, "Interface") == 0) {
            // The index operator creates the device on its first known property, so Interface and
            // Managed may come in either order or in separate messages.
            if (ReadVariant(m, 's', &text)) view->devices[path].interface = text;
        } else if (device && std::strcmp(name, "Managed") == 0) {
            if (ReadVariant(m, 'b', &flag)) view->devices[path].managed = flag != 0;
        } else {
            // An unread value would make leaving the entry fail and stop the walk through the
            // rest.
            sd_bus_message_skip(m, "v");
        }
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
}

// GetManagedObjects and InterfacesAdded carry this same nested array, so both handlers share the
// reading. Interfaces of no interest are still walked through to keep the position right.
void NetworkManager::ReadInterfaces(sd_bus_message* m, const std::string& path, View* view) {
    if (sd_bus_message_enter_container(m, 'a', "{sa{sv}}") <= 0) return;
    while (sd_bus_message_enter_container(m, 'e', "sa{sv}") > 0) {
        const char* interface = nullptr;
        if (sd_bus_message_read(m, "s", &interface) <= 0) return;
        ReadProperties(m, path, interface, view);
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
}

int NetworkManager::Handlers::OnNameOwner(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* nm = static_cast<NetworkManager*>(self);
    const char* owner = nullptr;
    if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "s", &owner) <= 0) {
        // Not running (NameHasNoOwner): NameOwnerChanged says when it starts.
        if (nm->m_owner.empty()) nm->m_settled = true;
        return 0;
    }
    // NameOwnerChanged may have come first, when it started in between.
    if (nm->m_owner == owner) return 0;
    nm->m_owner = owner;
    nm->Load();
    return 0;
}

// Covers start, stop and a direct change of owner: AFTER is empty when the name was given up.
int NetworkManager::Handlers::OnOwnerChanged(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* nm = static_cast<NetworkManager*>(self);
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &before, &after) <= 0 || std::strcmp(name, kName) != 0) return 0;
    // The old owner's reply must not fill the view that is emptied below.
    nm->m_load = sd_bus_slot_unref(nm->m_load);
    nm->m_owner = after;
    nm->Lost();
    if (nm->m_owner.empty())
        nm->m_settled = true;
    else
        nm->Load();
    return 0;
}

// Fills a local view and swaps it in at the end, so HoldsOff sees either the old state or the
// whole new one; a message that cannot be read leaves the old view in place.
int NetworkManager::Handlers::OnObjects(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* nm = static_cast<NetworkManager*>(self);
    nm->m_load = sd_bus_slot_unref(nm->m_load);
    // Set even when the answer is an error, so Settle does not use up its limit on a reply that
    // has already come.
    nm->m_settled = true;
    if (sd_bus_message_is_method_error(m, nullptr)) return 0;  // gone again: its change follows
    View view;
    if (sd_bus_message_enter_container(m, 'a', "{oa{sa{sv}}}") <= 0) return 0;
    while (sd_bus_message_enter_container(m, 'e', "oa{sa{sv}}") > 0) {
        const char* path = nullptr;
        if (sd_bus_message_read(m, "o", &path) <= 0) return 0;
        nm->ReadInterfaces(m, path, &view);
        sd_bus_message_exit_container(m);
    }
    view.present = true;
    std::lock_guard<std::mutex> lock(nm->m_mutex);
    nm->m_view = std::move(view);
    nm->m_changed = true;
    return 0;
}

// A change that arrives while a load is pending is written to a view the reply then replaces.
// Nothing is lost: messages from one sender keep their order, so a signal sent before the reply is
// already part of its contents.
int NetworkManager::Handlers::OnPropertiesChanged(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* nm = static_cast<NetworkManager*>(self);
    const char* interface = nullptr;
    const char* path = sd_bus_message_get_path(m);
    if (!SentBy(m, nm->m_owner) || path == nullptr || sd_bus_message_read(m, "s", &interface) <= 0) return 0;
    std::lock_guard<std::mutex> lock(nm->m_mutex);
    nm->ReadProperties(m, path, interface, &nm->m_view);
    nm->m_changed = true;
    return 0;
}

int NetworkManager::Handlers::OnInterfacesAdded(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* nm = static_cast<NetworkManager*>(self);
    const char* path = nullptr;
    if (!SentBy(m, nm->m_owner) || sd_bus_message_read(m, "o", &path) <= 0) return 0;
    std::lock_guard<std::mutex> lock(nm->m_mutex);
    // Merged into the existing view; an object without the interfaces known to ReadProperties adds
    // no device.
    nm->ReadInterfaces(m, path, &nm->m_view);
    nm->m_changed = true;
    return 0;
}

int NetworkManager::Handlers::OnInterfacesRemoved(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* nm = static_cast<NetworkManager*>(self);
    const char* path = nullptr;
    if (!SentBy(m, nm->m_owner) || sd_bus_message_read(m, "o", &path) <= 0) return 0;
    if (sd_bus_message_enter_container(m, 'a', "s") <= 0) return 0;
    const char* interface = nullptr;
    while (sd_bus_message_read(m, "s", &interface) > 0) {
        // The object may lose other interfaces and remain a device; only the loss of the device
        // interface removes the entry. Erasing a path that was never stored does nothing.
        if (std::strcmp(interface, kDeviceInterface) != 0) continue;
        std::lock_guard<std::mutex> lock(nm->m_mutex);
        nm->m_view.devices.erase(path);
        nm->m_changed = true;
    }
    return 0;
}

}  // namespace ce::linuxdev
