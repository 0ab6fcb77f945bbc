// The linux device beside NetworkManager: its Wi-Fi switch (WirelessEnabled) read, followed
// and set over D-Bus. NetworkManager is python3-dbusmock's NetworkManager template on a
// private bus of the test's own (a dbus-daemon), the kernel the sysfs fixture and socket
// pairs of the other device tests.
#include "LinuxTesting.h"

#include <nuiouser.h>
#include <pm.h>

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

// Starts a private message bus and a mocked NetworkManager as child processes, then checks how the
// device combines that service's Wi-Fi switch with the rfkill state of a simulated laptop. The
// fixture owns the bus; a test starts the mock, tells it about interfaces and builds a Machine
// whose device connects to the same bus address. Changes are made from both sides, through D-Bus
// properties and through the Machine, and are judged by the power states, notifications and rfkill
// writes that result. Processes are shared state here: the bus has to be up before the mock
// starts, and the mock has to own its name before it is called.
extern char** environ;

namespace {

using linuxtest::Events;
using linuxtest::Machine;
using linuxtest::Writes;

constexpr DWORD kDown = ce::kDevicePowerDown;
constexpr DWORD kUp = ce::kDevicePowerUp;
constexpr DWORD kArrival = NDISUIO_NOTIFICATION_ADAPTER_ARRIVAL;
constexpr DWORD kRemoval = NDISUIO_NOTIFICATION_ADAPTER_REMOVAL;

// The laptop tree: wlan0 on phy0 (rfkill1 and rfkill2), wlan1 on phy1 (no rfkill), eth0.
enum : unsigned { kPhyFirst = 1, kPhySecond = 2 };

constexpr char kPython[] = "/usr/bin/python3";  // Debian's, which has python3-dbusmock
constexpr char kName[] = "org.freedesktop.NetworkManager";
constexpr char kManager[] = "/org/freedesktop/NetworkManager";
// The mock's own control interface, used to add devices and replace methods; it is separate from
// the interfaces it imitates.
constexpr char kMock[] = "org.freedesktop.DBus.Mock";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";

// Starts argv[0], which must be a full path since PATH isn't searched, with its standard streams
// on /dev/null. A non-negative addressFd becomes descriptor 3 in the child. Returns the pid, or -1
// if it couldn't be started; the caller has to pass a started pid to End to reap it.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int addressFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // dup2 leaves descriptor 3 open across exec, although the pipe it comes from is created
    // close-on-exec.
    if (addressFd >= 0) posix_spawn_file_actions_adddup2(&actions, addressFd, 3);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The given entries go ahead of the inherited ones because getenv returns the first match, so
    // a bus address set here wins over one in the test's own environment.
    std::vector<std::string> entries(env);
    for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
    std::vector<char*> envp;
    // Pointers are taken once entries has stopped growing; an earlier one could dangle when the
    // vector reallocates.
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting -1, and pid is unspecified after a
    // failure, so it is reset.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Terminates the child and waits until it has exited, so its bus name or socket is out of use on
// return. Storing -1 makes a second call do nothing, which lets a test stop a process that the
// destructor ends again.
void End(pid_t* pid) {
    // kill treats 0 and negative pids as process groups or as everything it may signal, so those
    // values must not reach it.
    if (*pid <= 0) return;
    ::kill(*pid, SIGTERM);
    ::waitpid(*pid, nullptr, 0);
    *pid = -1;
}

// A private bus, the test's own connection to it, and NetworkManager on it when started.
class Bus {
public:
    // Starts the daemon, reads the address it prints and connects to it. Any failure leaves
    // m_client null, which Up() reports.
    Bus() {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) return;
        // The 3 in --print-address is the descriptor Spawn gives the pipe's write end. The parent
        // then closes its own copy, so that a daemon that dies early shows up as end of file
        // instead of a silent wait.
        m_daemon = Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=3",
                          "--address=unix:tmpdir=/tmp"},
                         {}, pipe[1]);
        ::close(pipe[1]);
        pollfd ready = {pipe[0], POLLIN, 0};
        char text[512] = {};
        size_t length = 0;
        // The address may come in pieces, so reading goes on until a newline, end of file, or 10
        // seconds without data. At most 511 of the 512 zeroed bytes are filled, which keeps text
        // terminated for strcspn.
        while (m_daemon > 0 && length < sizeof text - 1 && ::poll(&ready, 1, 10000) == 1) {
            const ssize_t n = ::read(pipe[0], text + length, sizeof text - 1 - length);
            if (n <= 0) break;
            length += static_cast<size_t>(n);
            if (std::memchr(text, '\n', length) != nullptr) break;
        }
        ::close(pipe[0]);
        m_address.assign(text, strcspn(text, "\n"));
        if (m_address.empty() || sd_bus_new(&m_client) < 0) return;
        // Address and bus-client mode must be set before the start; the mode makes sd-bus say
        // Hello and get a unique name from the daemon. sd_bus_unref returns null, so a failure
        // here also makes Up() false.
        if (sd_bus_set_address(m_client, m_address.c_str()) < 0 || sd_bus_set_bus_client(m_client, 1) < 0 ||
            sd_bus_start(m_client) < 0)
            m_client = sd_bus_unref(m_client);
    }
    // Ends the mock while its bus is still there, then closes the client, then ends the daemon. A
    // null client and processes already ended are accepted.
    ~Bus() {
        StopNetworkManager();
        sd_bus_flush_close_unref(m_client);
        End(&m_daemon);
    }

    bool Up() const { return m_client != nullptr; }
    const std::string& Address() const { return m_address; }
    // Ends just the daemon. m_client stays set, so Up() still returns true afterwards, and the
    // mock's pid is kept for the destructor to reap.
    void StopBus() { End(&m_daemon); }

    // NetworkManager with its switch as given and no devices; true once it owns its name.
    bool StartNetworkManager(bool wirelessEnabled) {
        const std::string parameters =
            std::string("{\"WirelessEnabled\": ") + (wirelessEnabled ? "true" : "false") + "}";
        // The template puts its service on the system bus; the variable makes the private bus take
        // that role for the child.
        m_manager = Spawn({kPython, "-m", "dbusmock", "--template", "networkmanager", "-p", parameters},
                          {"DBUS_SYSTEM_BUS_ADDRESS=" + m_address}, -1);
        // Having a pid doesn't mean the service is reachable, so the bus is asked until the name
        // has an owner. 500 tries with 20 ms between them give about 10 seconds, plus the time of
        // the calls.
        for (int i = 0; m_manager > 0 && i < 500; ++i) {
            // sd-bus reads a D-Bus boolean into an int; a C++ bool would be too small for it.
            int owned = 0;
            sd_bus_message* reply = nullptr;
            if (sd_bus_call_method(m_client, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                                   kName) >= 0 &&
                sd_bus_message_read(reply, "b", &owned) > 0 && owned) {
                sd_bus_message_unref(reply);
                return true;
            }
            // A failed call leaves reply null, which sd_bus_message_unref accepts.
            sd_bus_message_unref(reply);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void StopNetworkManager() { End(&m_manager); }

    // A managed Wi-Fi device of NetworkManager's for the interface; its object path.
    std::string AddWifi(const std::string& device, const std::string& interface) {
        sd_bus_message* reply = nullptr;
        const char* path = "";
        EXPECT_LE(0, sd_bus_call_method(m_client, kName, "/org/freedesktop", kMock, "AddWiFiDevice", nullptr,
                                        &reply, "ssi", device.c_str(), interface.c_str(), 100));
        sd_bus_message_read(reply, "s", &path);
        // path points into the reply, so it is copied before the message is released. If the call
        // failed, the expectation has recorded it and the result is an empty string.
        std::string result = path;
        sd_bus_message_unref(reply);
        return result;
    }
    void SetManaged(const std::string& device, bool managed) {
        SetBool(device.c_str(), "org.freedesktop.NetworkManager.Device", "Managed", managed);
    }
    // As NetworkManager does: the property, then the standard PropertiesChanged.
    void SetWirelessEnabled(bool enabled) {
        SetBool(kManager, "org.freedesktop.NetworkManager", "WirelessEnabled", enabled);
    }
    bool WirelessEnabled() {
        // The -1 makes a failed read return false, besides the failure recorded by the
        // expectation.
        int enabled = -1;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        EXPECT_LE(0, sd_bus_get_property_trivial(m_client, kName, kManager, "org.freedesktop.NetworkManager",
                                                 "WirelessEnabled", &error, 'b', &enabled))
            << error.message;
        sd_bus_error_free(&error);
        return enabled == 1;
    }
    // From now on NetworkManager refuses to set a property, as polkit's "no" makes it.
    void Refuse() {
        // Replaces Set of the standard properties interface on the manager object with Python code
        // that raises the error. Reading is left alone, so WirelessEnabled() can still check that
        // a refused request changed nothing.
        EXPECT_LE(0, sd_bus_call_method(
                         m_client, kName, kManager, kMock, "AddMethod", nullptr, nullptr, "sssss",
                         kProperties, "Set", "ssv", "",
                         "raise dbus.exceptions.DBusException('Not authorized to control networking.', "
                         "name='org.freedesktop.NetworkManager.PermissionDenied')"));
    }

private:
    // Goes through the standard Set rather than a call of the mock's own, so the mock sends the
    // change signal the device follows. The value is passed as an int, as sd-bus expects for "b".
    void SetBool(const char* path, const char* interface, const char* name, bool value) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        EXPECT_LE(0, sd_bus_call_method(m_client, kName, path, kProperties, "Set", &error, nullptr, "ssv",
                                        interface, name, "b", value ? 1 : 0))
            << error.message;
        sd_bus_error_free(&error);
    }

    pid_t m_daemon = -1;
    pid_t m_manager = -1;
    std::string m_address;
    sd_bus* m_client = nullptr;
};

// A new fixture object, and so a new bus, serves each test. m_bus outlives the Machine objects,
// which are locals of the test bodies.
class LinuxNetworkManagerTest : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so bus() isn't reached
    // with m_bus null.
    void SetUp() override {
        if (std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") != 0)
            GTEST_SKIP() << "python3-dbusmock is missing (./dev.sh deps installs it)";
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
        m_bus = std::make_unique<Bus>();
        ASSERT_TRUE(m_bus->Up()) << "no private bus";
    }

    Bus& bus() { return *m_bus; }
    // The laptop's device, following NetworkManager on the private bus.
    ce::LinuxDevice& Start(Machine& machine) {
        // Has to be set before machine.Start(), which creates the device under test.
        machine.networkManagerBus = m_bus->Address();
        return machine.Start();
    }

    std::unique_ptr<Bus> m_bus;
};

// A change the test makes, and the notifications it must raise.
struct Step {
    const char* name;
    std::function<void()> act;
    // In the order expected; empty when the change must go unnoticed.
    Events raised;
};

// Each step raises its notifications and nothing else: the events so far are exactly
// those of the steps so far (a step that raises nothing is checked by the next one's).
void ExpectSteps(Machine& machine, const std::vector<Step>& steps) {
    Events expected;
    for (const Step& step : steps) {
        step.act();
        expected.insert(expected.end(), step.raised.begin(), step.raised.end());
        // There is nothing to wait for here. In the signals test, "phy0 unblocked" leaves the
        // expected count at 6; a stray event from it would show at "wlan1 unmanaged", where
        // exactly 7 are expected.
        if (step.raised.empty()) continue;
        EXPECT_TRUE(machine.WaitFor(expected.size())) << step.name;
        EXPECT_EQ(expected, machine.Seen()) << step.name;
    }
}

DWORD Power(ce::LinuxDevice& device, const char* adapter) {
    // 77 is none of D0 to D4, so a state that was not written fails the caller's comparison.
    DWORD state = 77;
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), device.GetPower(adapter, &state)) << adapter;
    return state;
}

// An interface is at D4 when the switch is off and NetworkManager both knows and manages it. In
// the first case wlan1 is unknown to it and stays at D0; in the third wlan0 is known but
// unmanaged, so wlan1 alone goes to D4. The mock is set up before the device starts, so this
// covers the initial reading, not the signals.
TEST_F(LinuxNetworkManagerTest, ItsSwitchOffHoldsTheInterfacesItManagesAtD4) {
    struct {
        const char* name;
        bool wirelessEnabled;
        bool wlan0Managed;
        bool wlan1Known;  // a managed device of NetworkManager's
        DWORD wlan0, wlan1;
    } cases[] = {
        {"switch off", false, true, false, D4, D0},
        {"switch on", true, true, true, D0, D0},
        {"switch off, wlan0 unmanaged", false, false, true, D0, D4},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(bus().StartNetworkManager(c.wirelessEnabled)) << c.name;
        const std::string wlan0 = bus().AddWifi("wifi0", "wlan0");
        if (!c.wlan0Managed) bus().SetManaged(wlan0, false);
        if (c.wlan1Known) bus().AddWifi("wifi1", "wlan1");
        {
            // The inner scope destroys the device before its NetworkManager is stopped, so the
            // next case starts with a new one.
            Machine machine("laptop");
            ce::LinuxDevice& device = Start(machine);
            EXPECT_EQ(c.wlan0, Power(device, "wlan0")) << c.name << ", phy0 unblocked";
            EXPECT_EQ(c.wlan1, Power(device, "wlan1")) << c.name;
            EXPECT_EQ(static_cast<DWORD>(D0), Power(device, "eth0")) << c.name;
            // The listing must agree with what GetPower says for the same adapter.
            for (const ce::AdapterInfo& a : device.Adapters()) {
                const DWORD power = a.name == "wlan0"   ? c.wlan0
                                    : a.name == "wlan1" ? c.wlan1
                                                        : static_cast<DWORD>(D0);
                EXPECT_EQ(power, a.power) << c.name << ", " << a.name;
            }
        }
        bus().StopNetworkManager();
    }
}

TEST_F(LinuxNetworkManagerTest, ItsSignalsRaiseWhatReallyChangedOnceEach) {
    ASSERT_TRUE(bus().StartNetworkManager(true));
    bus().AddWifi("wifi0", "wlan0");
    const std::string wlan1 = bus().AddWifi("wifi1", "wlan1");
    Machine machine("laptop");
    Start(machine);
    // Both interfaces start on. An event is due when the combined state of phy and switch flips,
    // not when one input does: with phy0 blocked, switching off raises wlan1 alone, and unblocking
    // phy0 raises nothing as the switch still holds wlan0. The last step raises wlan0 alone
    // because wlan1, unmanaged by then, is already up.
    ExpectSteps(
        machine,
        {
            {"switch off", [&] { bus().SetWirelessEnabled(false); }, {{kDown, "wlan0"}, {kDown, "wlan1"}}},
            // NetworkManager 1.42 switching on: false, then true 35 ms later.
            {"switch on",
             [&] {
                 // The switch is already off, so this repeated false must raise nothing, and the
                 // true that follows gives one power-up per interface.
                 bus().SetWirelessEnabled(false);
                 std::this_thread::sleep_for(std::chrono::milliseconds(35));
                 bus().SetWirelessEnabled(true);
             },
             {{kUp, "wlan0"}, {kUp, "wlan1"}}},
            {"phy0 blocked", [&] { machine.Change(kPhyFirst, true, false); }, {{kDown, "wlan0"}}},
            {"switch off, phy0 still blocked", [&] { bus().SetWirelessEnabled(false); }, {{kDown, "wlan1"}}},
            {"phy0 unblocked, switch still off", [&] { machine.Change(kPhyFirst, false, false); }, {}},
            {"wlan1 unmanaged", [&] { bus().SetManaged(wlan1, false); }, {{kUp, "wlan1"}}},
            {"switch on", [&] { bus().SetWirelessEnabled(true); }, {{kUp, "wlan0"}}},
        });
}

// A radio plugged in while NetworkManager's switch is off comes in off, though its phy
// is unblocked, and leaves without a power-down; once its switch is on, one plugged in
// comes in on.
TEST_F(LinuxNetworkManagerTest, ARadioArrivesAndLeavesAsItsSwitchHoldsIt) {
    ASSERT_TRUE(bus().StartNetworkManager(false));
    bus().AddWifi("wifi0", "wlan0");
    // Registered before wlan2 exists on the machine, so its managed state is known by the time it
    // is plugged in.
    bus().AddWifi("wifi2", "wlan2");
    Machine machine("laptop");
    Start(machine);
    ExpectSteps(machine, {
                             {"plugged in",
                              [&] { machine.Plug("wlan2", 9, "phy1"); },
                              {{kArrival, "wlan2"}, {kDown, "wlan2"}}},
                             {"unplugged", [&] { machine.Unplug("wlan2", 9); }, {{kRemoval, "wlan2"}}},
                             // wlan0's power-up says the device has seen the switch go on.
                             {"switch on", [&] { bus().SetWirelessEnabled(true); }, {{kUp, "wlan0"}}},
                             {"plugged in again",
                              [&] { machine.Plug("wlan2", 10, "phy1"); },
                              {{kArrival, "wlan2"}, {kUp, "wlan2"}}},
                         });
}

// Turning a radio on needs both NetworkManager's switch and the phy's rfkill switch; turning it
// off writes rfkill alone. The refused case expects no writes, so rfkill must stay untouched when
// NetworkManager says no.
TEST_F(LinuxNetworkManagerTest, SwitchingOnSetsItsSwitchOnAndARefusalChangesNothing) {
    struct {
        const char* name;
        bool wirelessEnabled;
        bool refuse;
        DWORD state;
        DWORD result;
        Writes writes;
        bool wirelessEnabledAfter;
    } cases[] = {
        {"on", false, false, D0, ERROR_SUCCESS, {{kPhyFirst, false}}, true},
        {"on, refused", false, true, D0, ERROR_ACCESS_DENIED, {}, false},
        {"on while its switch is on", true, true, D0, ERROR_SUCCESS, {{kPhyFirst, false}}, true},
        {"off leaves its switch", true, false, D4, ERROR_SUCCESS, {{kPhySecond, true}}, true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(bus().StartNetworkManager(c.wirelessEnabled)) << c.name;
        bus().AddWifi("wifi0", "wlan0");
        if (c.refuse) bus().Refuse();
        {
            Machine machine("laptop");
            // phy0 half blocked, as after one of its switches was.
            machine.SetSwitch(kPhyFirst, true, false);
            ce::LinuxDevice& device = Start(machine);
            // The first switch of phy0 is blocked, so wlan0 is at D4 even in the cases where
            // NetworkManager's switch is on.
            EXPECT_EQ(static_cast<DWORD>(D4), Power(device, "wlan0")) << c.name;
            EXPECT_EQ(c.result, device.SetPower("wlan0", c.state)) << c.name;
            EXPECT_EQ(c.writes, machine.TakeWrites()) << c.name;
            EXPECT_EQ(c.wirelessEnabledAfter, bus().WirelessEnabled()) << c.name;
            // The machine records the write, and the test then plays the kernel's answer with
            // Change. In the "on" case both the switch and the phy have changed by then, yet one
            // power-up is expected, not two.
            if (c.result == ERROR_SUCCESS && c.state == D0) {
                // The kernel and NetworkManager answer: one power-up.
                machine.Change(kPhyFirst, false, false);
                EXPECT_TRUE(machine.WaitFor(1)) << c.name;
                EXPECT_EQ((Events{{kUp, "wlan0"}}), machine.Seen()) << c.name;
                EXPECT_EQ(static_cast<DWORD>(D0), Power(device, "wlan0")) << c.name;
            } else {
                // After a refusal nothing has changed; after "off" the first switch is still
                // blocked. Either way wlan0 stays at D4.
                EXPECT_EQ(static_cast<DWORD>(D4), Power(device, "wlan0")) << c.name;
            }
        }
        bus().StopNetworkManager();
    }
}

// The device starts before any NetworkManager, so it has to notice the service arriving. wlan1 is
// never added to the mock and must therefore raise nothing throughout.
TEST_F(LinuxNetworkManagerTest, ItsStartAndStopAndTheBusEndingAreFollowed) {
    Machine machine("laptop");
    ce::LinuxDevice& device = Start(machine);
    EXPECT_EQ(static_cast<DWORD>(D0), Power(device, "wlan0")) << "no NetworkManager: as the phy";
    // The mock comes up with its switch off but without devices, so the power-down is due when
    // wlan0 is added. A failed ASSERT leaves the lambda, not the test.
    const auto starts = [&] {
        ASSERT_TRUE(bus().StartNetworkManager(false));
        bus().AddWifi("wifi0", "wlan0");
    };
    ExpectSteps(machine, {
                             {"starts with its switch off, then finds wlan0", starts, {{kDown, "wlan0"}}},
                             {"stops", [&] { bus().StopNetworkManager(); }, {{kUp, "wlan0"}}},
                             {"starts again", starts, {{kDown, "wlan0"}}},
                             {"the bus ends", [&] { bus().StopBus(); }, {{kUp, "wlan0"}}},
                         });
    // With the bus gone the switch no longer holds wlan0, and its state follows the unblocked phy0
    // again.
    EXPECT_EQ(static_cast<DWORD>(D0), Power(device, "wlan0"));
}

}  // namespace
