// The linux device on sysfs fixture trees, with the test playing the kernel's rfkill
// and rtnetlink ends: adapters, power, the switches it writes, and the events it raises.
#include "LinuxTesting.h"

#include <iphlpapi.h>
#include <nuiouser.h>
#include <pm.h>

#include <gtest/gtest.h>

#include <linux/rtnetlink.h>
#include <net/if_arp.h>

#include <atomic>
#include <thread>

namespace {

namespace fs = std::filesystem;
using linuxtest::Access;
using linuxtest::Events;
using linuxtest::Machine;
using linuxtest::Writes;

// Codes that come first in the event pairs below; the second half is the adapter name. The first
// two report the radio going off or on, the next two an interface coming or going.
constexpr DWORD kDown = ce::kDevicePowerDown;
constexpr DWORD kUp = ce::kDevicePowerUp;
constexpr DWORD kArrival = NDISUIO_NOTIFICATION_ADAPTER_ARRIVAL;
constexpr DWORD kRemoval = NDISUIO_NOTIFICATION_ADAPTER_REMOVAL;

// The laptop tree's switches: rfkill0 the firmware's wlan switch (no phy), rfkill1 and
// rfkill2 phy0's (wlan0), rfkill3 bluetooth. wlan1's phy1 has none.
enum : unsigned { kPlatform = 0, kPhyFirst = 1, kPhySecond = 2, kBluetooth = 3 };

// Keeps the order of the list, so comparing the result checks the sorting as well as the
// membership.
std::vector<std::string> Names(const std::vector<ce::AdapterInfo>& adapters) {
    std::vector<std::string> names;
    for (const auto& a : adapters) names.push_back(a.name);
    return names;
}

TEST(LinuxDeviceTest, AWiredMachineListsItsEthernetInterfacesInIfindexOrder) {
    Machine machine("wired");
    machine.addresses = {{"eth1", {"192.168.2.20", "255.255.255.0"}}, {"lo", {"127.0.0.1", "255.0.0.0"}}};
    ce::LinuxDevice& device = machine.Start();
    const std::vector<ce::AdapterInfo> adapters = device.Adapters();
    ASSERT_EQ((std::vector<std::string>{"eth1", "eth0"}), Names(adapters));
    const ce::AdapterInfo& eth1 = adapters[0];
    EXPECT_EQ(3u, eth1.index);
    EXPECT_EQ(static_cast<UINT>(MIB_IF_TYPE_ETHERNET), eth1.type);
    EXPECT_FALSE(eth1.wireless);
    EXPECT_EQ("virtio_net", eth1.description);
    EXPECT_EQ(6u, eth1.macLength);
    EXPECT_EQ((std::array<uint8_t, 8>{0x52, 0x54, 0x00, 0x12, 0x34, 0x56}), eth1.mac);
    EXPECT_EQ("192.168.2.20", eth1.ipAddress);
    EXPECT_EQ("255.255.255.0", eth1.ipMask);
    EXPECT_EQ("192.168.2.1", eth1.gateway);
    EXPECT_EQ(static_cast<DWORD>(D0), eth1.power);
    EXPECT_EQ("e1000e", adapters[1].description);
    EXPECT_EQ("0.0.0.0", adapters[1].ipAddress);
    EXPECT_EQ("0.0.0.0", adapters[1].gateway) << "eth0 has routes but no default one";

    std::string ssid;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), device.QuerySsid("eth1", &ssid));
    struct {
        const char* name;
        DWORD error;
    } refused[] = {{"lo", ERROR_FILE_NOT_FOUND},
                   {"tun0", ERROR_FILE_NOT_FOUND},
                   {"wlan0", ERROR_FILE_NOT_FOUND},
                   {"../net/eth0", ERROR_FILE_NOT_FOUND}};
    for (const auto& r : refused) {
        DWORD state = 77;
        EXPECT_EQ(r.error, device.QuerySsid(r.name, &ssid)) << r.name;
        EXPECT_EQ(r.error, device.GetPower(r.name, &state)) << r.name;
        EXPECT_EQ(77u, state) << r.name;
        EXPECT_EQ(r.error, device.SetPower(r.name, D4)) << r.name;
    }
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), device.SetPower("eth1", D4));
    EXPECT_EQ(Writes{}, machine.TakeWrites());
}

TEST(LinuxDeviceTest, WirelessIsTheInterfaceWithAPhyAndStaysListedWhileBlocked) {
    Machine machine("laptop");
    // The arguments are index, soft, hard. Setting the switch before Start makes the block part of
    // the state the device finds, not a change it is told about.
    machine.SetSwitch(kPhySecond, true, false);
    machine.addresses = {{"wlan0", {"192.168.1.30", "255.255.255.0"}}};
    ce::LinuxDevice& device = machine.Start();
    const std::vector<ce::AdapterInfo> adapters = device.Adapters();
    ASSERT_EQ((std::vector<std::string>{"eth0", "wlan0", "wlan1"}), Names(adapters));
    EXPECT_FALSE(adapters[0].wireless);
    for (size_t i : {1, 2}) {
        EXPECT_TRUE(adapters[i].wireless) << i;
        EXPECT_EQ(static_cast<UINT>(IF_TYPE_IEEE80211), adapters[i].type) << i;
    }
    EXPECT_EQ("iwlwifi", adapters[1].description);
    EXPECT_EQ("mac80211_hwsim", adapters[2].description);
    // One of phy0's two switches is enough: rfkill2 is soft blocked, rfkill1 is not, and wlan0
    // still reads D4.
    EXPECT_EQ(static_cast<DWORD>(D4), adapters[1].power);
    EXPECT_EQ("192.168.1.30", adapters[1].ipAddress);
    EXPECT_EQ("192.168.1.1", adapters[1].gateway);
    EXPECT_EQ(static_cast<DWORD>(D0), adapters[2].power) << "a phy without rfkill is always on";
    // Neither list may drop the blocked wlan0; a caller has to find it there to be able to switch
    // it on again.
    EXPECT_EQ(Names(adapters), Names(device.AllAdapters()));
}

// The phy is off as soon as one of its own switches is blocked, soft or hard. The platform and
// bluetooth switches do not enter into it, even when blocked both ways.
TEST(LinuxDeviceTest, ThePhysSwitchesAloneDecideThePower) {
    struct {
        const char* name;
        std::vector<std::tuple<unsigned, bool, bool>> switches;  // index, soft, hard
        DWORD power;
    } cases[] = {
        {"nothing blocked", {}, D0},
        {"second phy switch soft", {{kPhySecond, true, false}}, D4},
        {"first phy switch hard", {{kPhyFirst, false, true}}, D4},
        {"both ways", {{kPhyFirst, true, true}}, D4},
        {"only the platform switch", {{kPlatform, true, false}}, D0},
        {"only bluetooth", {{kBluetooth, true, true}}, D0},
    };
    for (const auto& c : cases) {
        // A new machine for each row, so that switches set by one case do not leak into the next.
        Machine machine("laptop");
        for (const auto& [index, soft, hard] : c.switches) machine.SetSwitch(index, soft, hard);
        ce::LinuxDevice& device = machine.Start();
        // Starting from 77 catches a GetPower that reports success without filling in the state.
        DWORD state = 77;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), device.GetPower("wlan0", &state)) << c.name;
        EXPECT_EQ(c.power, state) << c.name;
    }
}

TEST(LinuxDeviceTest, SsidOnlyForAnUnblockedAssociatedWirelessInterface) {
    struct {
        const char* name;
        const char* adapter;
        bool blocked;
        bool associated;
        DWORD result;
    } cases[] = {
        {"associated", "wlan0", false, true, ERROR_SUCCESS},
        {"not associated", "wlan0", false, false, ERROR_GEN_FAILURE},
        {"blocked", "wlan0", true, true, ERROR_GEN_FAILURE},
        {"wired", "eth0", false, true, ERROR_NOT_SUPPORTED},
        {"unknown", "wlan9", false, true, ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        Machine machine("laptop");
        machine.SetSwitch(kPhyFirst, c.blocked, false);
        std::vector<unsigned> asked;
        machine.ssid = [&](unsigned ifindex, std::string* ssid) {
            asked.push_back(ifindex);
            if (c.associated) *ssid = "Tarnvale-AP";
            return c.associated;
        };
        ce::LinuxDevice& device = machine.Start();
        std::string ssid = "unchanged";
        EXPECT_EQ(c.result, device.QuerySsid(c.adapter, &ssid)) << c.name;
        EXPECT_EQ(c.result == ERROR_SUCCESS ? "Tarnvale-AP" : "unchanged", ssid) << c.name;
        const bool reachesNl80211 = c.result == ERROR_SUCCESS || std::string(c.name) == "not associated";
        EXPECT_EQ(reachesNl80211 ? std::vector<unsigned>{3} : std::vector<unsigned>{}, asked) << c.name;
    }
}

TEST(LinuxDeviceTest, SetPowerWritesThePhysSwitchesAndOnTheWayUpThePlatformOnes) {
    struct Case {
        const char* name;
        std::vector<std::tuple<unsigned, bool, bool>> switches;  // index, soft, hard
        DWORD state;
        DWORD result;
        Writes writes;  // in order
    } cases[] = {
        {"off", {}, D4, ERROR_SUCCESS, {{kPhyFirst, true}, {kPhySecond, true}}},
        {"off while half off", {{kPhyFirst, true, false}}, D4, ERROR_SUCCESS, {{kPhySecond, true}}},
        {"off while hard blocked",
         {{kPhyFirst, false, true}},
         D4,
         ERROR_SUCCESS,
         {{kPhyFirst, true}, {kPhySecond, true}}},
        {"on while on", {}, D0, ERROR_SUCCESS, {}},
        {"on",
         {{kPhyFirst, true, false}, {kPhySecond, true, false}},
         D0,
         ERROR_SUCCESS,
         {{kPhyFirst, false}, {kPhySecond, false}}},
        {"on lifts the platform switch, not bluetooth",
         {{kPhySecond, true, false}, {kPlatform, true, false}, {kBluetooth, true, false}},
         D0,
         ERROR_SUCCESS,
         {{kPhySecond, false}, {kPlatform, false}}},
        {"a platform switch holding the phy",
         {{kPlatform, true, false}, {kPhyFirst, false, true}},
         D0,
         ERROR_SUCCESS,
         {{kPlatform, false}}},
        {"a hard block", {{kPhyFirst, true, true}}, D0, ce::kHardBlocked, {}},
        {"D2 counts as on", {{kPhyFirst, true, false}}, D2, ERROR_SUCCESS, {{kPhyFirst, false}}},
        {"D1 on a hard block", {{kPhySecond, false, true}}, D1, ce::kHardBlocked, {}},
        {"D5", {}, 5, ERROR_INVALID_PARAMETER, {}},
    };
    for (const Case& c : cases) {
        Machine machine("laptop");
        for (const auto& [index, soft, hard] : c.switches) machine.SetSwitch(index, soft, hard);
        ce::LinuxDevice& device = machine.Start();
        DWORD before, after;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), device.GetPower("wlan0", &before));
        EXPECT_EQ(c.result, device.SetPower("wlan0", c.state)) << c.name;
        EXPECT_EQ(c.writes, machine.TakeWrites()) << c.name;
        // The kernel has not answered: the state is the kernel's, unchanged.
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), device.GetPower("wlan0", &after));
        EXPECT_EQ(before, after) << c.name;
    }
    EXPECT_EQ(static_cast<DWORD>(19), ce::kHardBlocked)
        << "docs/linux-device.md documents ERROR_WRITE_PROTECT";
}

TEST(LinuxDeviceTest, NothingToSwitchOrNoRightToIsRefusedWithoutAWrite) {
    struct {
        const char* name;
        Access access;
        int openError;  // with kNone
        const char* adapter;
        DWORD state;
        DWORD result;
    } cases[] = {
        {"read-only /dev/rfkill, off", Access::kReadOnly, 0, "wlan0", D4, ERROR_ACCESS_DENIED},
        {"read-only /dev/rfkill, on", Access::kReadOnly, 0, "wlan0", D0, ERROR_ACCESS_DENIED},
        {"no /dev/rfkill", Access::kNone, ENOENT, "wlan0", D4, ERROR_NOT_SUPPORTED},
        {"/dev/rfkill not to be opened", Access::kNone, EIO, "wlan0", D4, ERROR_NOT_SUPPORTED},
        {"/dev/rfkill another user's", Access::kNone, EACCES, "wlan0", D0, ERROR_ACCESS_DENIED},
        {"/dev/rfkill refused", Access::kNone, EPERM, "wlan0", D4, ERROR_ACCESS_DENIED},
        {"a phy without rfkill, off", Access::kReadWrite, 0, "wlan1", D4, ERROR_NOT_SUPPORTED},
        {"wired", Access::kReadWrite, 0, "eth0", D0, ERROR_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        Machine machine("laptop");
        machine.rfkillError = c.openError;
        machine.SetSwitch(kPhyFirst, true, false);
        ce::LinuxDevice& device = machine.Start(c.access);
        EXPECT_EQ(c.result, device.SetPower(c.adapter, c.state)) << c.name;
        if (c.access != Access::kNone) {
            EXPECT_EQ(Writes{}, machine.TakeWrites()) << c.name;
        }
        DWORD state;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), device.GetPower("wlan0", &state)) << c.name;
        EXPECT_EQ(static_cast<DWORD>(D4), state) << c.name;
        EXPECT_EQ(3u, device.Adapters().size()) << c.name;
    }
}

// The last change in each stream is a marker that must arrive; everything raised
// before it is then in Seen().
void Mark(Machine& machine, size_t before) {
    // Works only while wlan0 is unblocked, since blocking an already blocked phy is no change and
    // raises nothing. Callers pass the number of events expected so far and end their own list
    // with this extra kDown for wlan0. A failed ASSERT here leaves this function, not the calling
    // test.
    machine.Change(kPhyFirst, true, false);
    ASSERT_TRUE(machine.WaitFor(before + 1));
}

TEST(LinuxDeviceTest, EachChangeOfTheBlockedStateRaisesOneEventWhateverTheRecordsSize) {
    Machine machine("laptop");
    machine.Start();
    // The phy is blocked while soft or hard is set, so the state runs down, down, down, up over
    // these four records and just the first and the last raise an event. Their lengths differ on
    // purpose: a longer record must be read by its leading fields.
    machine.Change(kPhySecond, true, false);                        // v1: down
    machine.Change(kPhySecond, true, true, RFKILL_OP_CHANGE, 9);    // hard too: still down
    machine.Change(kPhySecond, false, true, RFKILL_OP_CHANGE, 12);  // soft lifted: still down
    machine.Change(kPhySecond, false, false, RFKILL_OP_CHANGE, 9);  // up
    // Works together with the next line: had the short record been believed, it would raise a down
    // here and the next one an up, two events too many.
    machine.Change(kPhySecond, true, false, RFKILL_OP_CHANGE, 7);   // cut short: ignored
    machine.Change(kPhySecond, false, false);                       // no change: nothing
    machine.Change(kPlatform, true, false);                         // not a phy's: nothing
    machine.Change(kBluetooth, true, true, RFKILL_OP_CHANGE, 8, RFKILL_TYPE_BLUETOOTH);
    machine.Change(kPhySecond, false, false, RFKILL_OP_CHANGE_ALL);  // not a state: nothing
    // Two events are due by now, the down and the up. A stray one from the ignored records would
    // stand before the marker and break the comparison.
    Mark(machine, 2);
    EXPECT_EQ((Events{{kDown, "wlan0"}, {kUp, "wlan0"}, {kDown, "wlan0"}}), machine.Seen());
}

TEST(LinuxDeviceTest, ABurstIsReadToTheEndAndEveryChangeIsRaisedInOrder) {
    Machine machine("laptop");
    machine.Start();
    Events expected;
    // Even steps block and odd ones unblock, so each record is a real change. Step 99 is odd and
    // leaves the radio on, which Mark needs.
    for (int i = 0; i < 100; ++i) {
        const bool off = i % 2 == 0;
        machine.Change(kPhyFirst, off, false);
        expected.emplace_back(off ? kDown : kUp, "wlan0");
    }
    // Nothing is waited for inside the loop, so records can pile up and the reader has to keep
    // reading until none are left. Merging a down and an up into nothing would leave the count
    // short of 100.
    ASSERT_TRUE(machine.WaitFor(100));
    Mark(machine, 100);
    expected.emplace_back(kDown, "wlan0");
    EXPECT_EQ(expected, machine.Seen());
}

TEST(LinuxDeviceTest, SwitchesComingAndGoingWhileRunningCountFromTheirRecord) {
    Machine machine("laptop");
    machine.Start();
    // A third switch for phy0 arrives blocked, then goes: the phy is blocked while it exists.
    machine.AddPhySwitch("phy0", 7, true);
    machine.Change(7, true, false, RFKILL_OP_ADD);
    ASSERT_TRUE(machine.WaitFor(1));
    // Sent while the sysfs entry still exists, and still carrying the soft block. The switch must
    // stop counting because of the record itself; looking at the directory or the flag would keep
    // wlan0 down.
    machine.Change(7, true, false, RFKILL_OP_DEL);
    machine.RemovePhySwitch("phy0", 7);
    ASSERT_TRUE(machine.WaitFor(2));
    // Bluetooth comes and goes: nothing.
    machine.Change(9, true, false, RFKILL_OP_ADD, 8, RFKILL_TYPE_BLUETOOTH);
    // Both records claim a soft block, but the type is bluetooth, so neither the coming nor the
    // going may touch wlan0.
    machine.Change(9, true, false, RFKILL_OP_DEL, 8, RFKILL_TYPE_BLUETOOTH);
    Mark(machine, 2);
    EXPECT_EQ((Events{{kDown, "wlan0"}, {kUp, "wlan0"}, {kDown, "wlan0"}}), machine.Seen());
}

TEST(LinuxDeviceTest, OnlyOurOwnChangesEchoedByTheKernelRaiseEvents) {
    Machine machine("laptop");
    ce::LinuxDevice& device = machine.Start();
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), device.SetPower("wlan0", D4));
    EXPECT_EQ(Events{}, machine.Seen()) << "SetPower raises nothing itself";
    // Feeds the captured writes back as kernel records. {1, true} takes the phy down and {2, true}
    // then changes nothing, so two writes make one event.
    for (const auto& [index, soft] : machine.TakeWrites()) machine.Change(index, soft, false);
    ASSERT_TRUE(machine.WaitFor(1));
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), device.SetPower("wlan0", D0));
    // The other way round, lifting rfkill1 leaves rfkill2 holding the phy, so the single up comes
    // with the second record.
    for (const auto& [index, soft] : machine.TakeWrites()) machine.Change(index, soft, false);
    ASSERT_TRUE(machine.WaitFor(2));
    Mark(machine, 2);
    EXPECT_EQ((Events{{kDown, "wlan0"}, {kUp, "wlan0"}, {kDown, "wlan0"}}), machine.Seen());
}

TEST(LinuxDeviceTest, AReadOnlyStreamIsStillFollowed) {
    Machine machine("laptop");
    // Without write access SetPower is refused, as tested above, but following the records needs
    // nothing more than reading.
    machine.Start(Access::kReadOnly);
    Mark(machine, 0);
    EXPECT_EQ((Events{{kDown, "wlan0"}}), machine.Seen());
}

TEST(LinuxDeviceTest, InterfacesAppearingAndVanishingRaiseArrivalAndRemoval) {
    Machine machine("laptop");
    ce::LinuxDevice& device = machine.Start();
    machine.AddPhySwitch("phy2", 5, false);
    machine.AddInterface("wlan2", 7, ARPHRD_ETHER, "phy2");
    machine.AddInterface("tun1", 8, ARPHRD_NONE, "");
    // One datagram: the new one, a change of a known one, one that is not listed.
    machine.SendLinks({linuxtest::LinkMessage(RTM_NEWLINK, 7, ARPHRD_ETHER, "wlan2"),
                       linuxtest::LinkMessage(RTM_NEWLINK, 2, ARPHRD_ETHER, "eth0"),
                       linuxtest::LinkMessage(RTM_NEWLINK, 8, ARPHRD_NONE, "tun1")});
    ASSERT_TRUE(machine.WaitFor(2));
    EXPECT_EQ((std::vector<std::string>{"eth0", "wlan0", "wlan1", "wlan2"}), Names(device.Adapters()));
    // The newcomer's radio is followed like the others.
    machine.Change(5, true, false);
    ASSERT_TRUE(machine.WaitFor(3));
    machine.RemoveInterface("wlan2");
    machine.SendLinks({linuxtest::LinkMessage(RTM_DELLINK, 7, ARPHRD_ETHER, "wlan2"),
                       linuxtest::LinkMessage(RTM_DELLINK, 8, ARPHRD_NONE, "tun1")});
    ASSERT_TRUE(machine.WaitFor(4));
    Mark(machine, 4);
    EXPECT_EQ(
        (Events{
            {kArrival, "wlan2"}, {kUp, "wlan2"}, {kDown, "wlan2"}, {kRemoval, "wlan2"}, {kDown, "wlan0"}}),
        machine.Seen());
    DWORD state;
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), device.GetPower("wlan2", &state));
}

// The monitor asks only for power notifications: a radio plugged in, or pulled out
// while on, must say what it means for the power, or the dialog goes stale.
TEST(LinuxDeviceTest, ARadioArrivingOrLeavingRaisesThePowerItCameInOrTookAway) {
    Machine machine("laptop");
    machine.Start();
    // The kernel adds the switch, then the interface.
    machine.AddPhySwitch("phy2", 5, true);
    machine.Change(5, true, false, RFKILL_OP_ADD);
    machine.Plug("wlan2", 7, "phy2");
    ASSERT_TRUE(machine.WaitFor(2));
    // Unplugged while blocked, plugged back unblocked (a new ifindex, the same name).
    machine.Unplug("wlan2", 7);
    ASSERT_TRUE(machine.WaitFor(3));
    machine.Change(5, false, false);
    machine.Plug("wlan2", 9, "phy2");
    machine.Plug("eth5", 10, "");
    ASSERT_TRUE(machine.WaitFor(6));
    // Pulled out while on; the wired one has no radio to lose.
    machine.Unplug("wlan2", 9);
    machine.Unplug("eth5", 10);
    ASSERT_TRUE(machine.WaitFor(9));
    Mark(machine, 9);
    EXPECT_EQ((Events{{kArrival, "wlan2"},
                      {kDown, "wlan2"},
                      {kRemoval, "wlan2"},
                      {kArrival, "wlan2"},
                      {kUp, "wlan2"},
                      {kArrival, "eth5"},
                      {kDown, "wlan2"},
                      {kRemoval, "wlan2"},
                      {kRemoval, "eth5"},
                      {kDown, "wlan0"}}),
              machine.Seen());
}

// rfkill is a module that may come with the first radio's driver: no /dev/rfkill at
// the start, then one when a radio arrives.
TEST(LinuxDeviceTest, DevRfkillAppearingWithARadioIsOpenedFollowedAndSwitched) {
    Machine machine("wired");
    ce::LinuxDevice& device = machine.Start(Access::kNone);
    // A radio without rfkill yet: shown on, not to be switched.
    machine.AddPhySwitch("phy0", 0, false);
    machine.Plug("wlan0", 7, "phy0");
    ASSERT_TRUE(machine.WaitFor(2));
    EXPECT_EQ(1, machine.LateOpens());
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), device.SetPower("wlan0", D4));
    // Now rfkill is there, and a second radio, blocked, arrives.
    machine.RfkillAppears();
    machine.AddPhySwitch("phy1", 1, true);
    machine.Plug("wlan1", 8, "phy1");
    ASSERT_TRUE(machine.WaitFor(4));
    EXPECT_EQ(2, machine.LateOpens());
    // Switched through it, and an outside change is followed.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), device.SetPower("wlan0", D4));
    EXPECT_EQ((Writes{{0, true}}), machine.TakeWrites());
    machine.Change(0, true, false);
    ASSERT_TRUE(machine.WaitFor(5));
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), device.SetPower("wlan1", D0));
    EXPECT_EQ((Writes{{1, false}}), machine.TakeWrites());
    machine.Change(1, false, false);
    ASSERT_TRUE(machine.WaitFor(6));
    // Opened once: later radios use it.
    machine.Plug("wlan2", 9, "phy1");
    ASSERT_TRUE(machine.WaitFor(8));
    EXPECT_EQ(2, machine.LateOpens());
    EXPECT_EQ((Events{{kArrival, "wlan0"},
                      {kUp, "wlan0"},
                      {kArrival, "wlan1"},
                      {kDown, "wlan1"},
                      {kDown, "wlan0"},
                      {kUp, "wlan1"},
                      {kArrival, "wlan2"},
                      {kUp, "wlan2"}}),
              machine.Seen());
}

// The program keeps the name it found first. A rename in the kernel must not leave
// it naming nothing, nor, once another interface takes the name, the wrong radio.
// devtmpfs makes /dev/rfkill root's 0600 and udev gives the seat's user access a moment
// later: the open at the radio's arrival fails, or gets a read-only channel. Once udev
// has changed the node, the device opens it read-write, follows it and switches.
TEST(LinuxDeviceTest, DevRfkillNotOpenedReadWriteIsOpenedAgainWhenItsNodeChanges) {
    const struct {
        Access access;
        const char* why;
    } cases[] = {{Access::kNone, "not readable"}, {Access::kReadOnly, "read-only"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Machine machine("wired");
        machine.rfkillError = EACCES;
        ce::LinuxDevice& device = machine.Start(c.access);
        machine.AddPhySwitch("phy0", 0, false);
        if (c.access == Access::kReadOnly) machine.Change(0, false, false, RFKILL_OP_ADD);
        machine.Plug("wlan0", 7, "phy0");
        ASSERT_TRUE(machine.WaitFor(2));
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), device.SetPower("wlan0", D4));
        // Blocked meanwhile where the device cannot see it: the new channel's view says so.
        machine.SetSwitch(0, true, false);
        machine.RfkillGranted();
        ASSERT_TRUE(machine.WaitFor(3));
        EXPECT_EQ((Events{{kArrival, "wlan0"}, {kUp, "wlan0"}, {kDown, "wlan0"}}), machine.Seen());
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), device.SetPower("wlan0", D0));
        EXPECT_EQ((Writes{{0, false}}), machine.TakeWrites());
        machine.Change(0, false, false);
        ASSERT_TRUE(machine.WaitFor(4));
    }
}

TEST(LinuxDeviceTest, ANameHandedOutStaysWithItsInterfaceUntilThatGoes) {
    Machine machine("laptop");
    ce::LinuxDevice& device = machine.Start();
    ASSERT_EQ((std::vector<std::string>{"eth0", "wlan0", "wlan1"}), Names(device.Adapters()));
    // ip link set wlan0 name wlp2s0; a new phy's interface comes as wlan0.
    const fs::path net = machine.Root() / "sys/class/net";
    ASSERT_NO_THROW(fs::rename(net / "wlan0", net / "wlp2s0"));
    machine.AddPhySwitch("phy2", 5, false);
    machine.Change(5, false, false, RFKILL_OP_ADD);
    machine.AddInterface("wlan0", 9, ARPHRD_ETHER, "phy2");
    machine.SendLinks({linuxtest::LinkMessage(RTM_NEWLINK, 3, ARPHRD_ETHER, "wlp2s0"),
                       linuxtest::LinkMessage(RTM_NEWLINK, 9, ARPHRD_ETHER, "wlan0")});
    // wlan0 is still the renamed one: listed, asked and switched as wlan0.
    const std::vector<ce::AdapterInfo> adapters = device.Adapters();
    ASSERT_EQ((std::vector<std::string>{"eth0", "wlan0", "wlan1"}), Names(adapters));
    EXPECT_EQ(3u, adapters[1].index);
    machine.SetSwitch(kPhyFirst, true, false);
    DWORD state = 77;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), device.GetPower("wlan0", &state));
    EXPECT_EQ(static_cast<DWORD>(D4), state);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), device.GetPower("wlp2s0", &state))
        << "the kernel's new name is no adapter's";
    machine.SetSwitch(kPhyFirst, false, false);
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), device.SetPower("wlan0", D4));
    EXPECT_EQ((Writes{{kPhyFirst, true}, {kPhySecond, true}}), machine.TakeWrites());
    // Its radio's events carry the name handed out.
    machine.Change(kPhyFirst, true, false);
    ASSERT_TRUE(machine.WaitFor(1));
    // The renamed one goes: the name is free, and the new wlan0 arrives under it.
    machine.Unplug("wlp2s0", 3);
    ASSERT_TRUE(machine.WaitFor(4));
    EXPECT_EQ((Events{{kDown, "wlan0"}, {kRemoval, "wlan0"}, {kArrival, "wlan0"}, {kUp, "wlan0"}}),
              machine.Seen());
    const std::vector<ce::AdapterInfo> after = device.Adapters();
    ASSERT_EQ((std::vector<std::string>{"eth0", "wlan1", "wlan0"}), Names(after));
    EXPECT_EQ(9u, after[2].index);
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), device.SetPower("wlan0", D4));
    EXPECT_EQ((Writes{{5, true}}), machine.TakeWrites());
}

TEST(LinuxDeviceTest, ARenameRaisesNothingAndAnInterfaceTakingABoundNameWaitsForAFreeOne) {
    Machine machine("laptop");
    ce::LinuxDevice& device = machine.Start();
    const fs::path net = machine.Root() / "sys/class/net";
    ASSERT_NO_THROW(fs::rename(net / "eth0", net / "enp0s25"));
    machine.AddInterface("eth0", 9, ARPHRD_ETHER, "");
    machine.SendLinks({linuxtest::LinkMessage(RTM_NEWLINK, 2, ARPHRD_ETHER, "enp0s25"),
                       linuxtest::LinkMessage(RTM_NEWLINK, 9, ARPHRD_ETHER, "eth0")});
    // udev gives the newcomer a name of its own: now it arrives.
    ASSERT_NO_THROW(fs::rename(net / "eth0", net / "enx001122334455"));
    machine.SendLinks({linuxtest::LinkMessage(RTM_NEWLINK, 9, ARPHRD_ETHER, "enx001122334455")});
    ASSERT_TRUE(machine.WaitFor(1));
    Mark(machine, 1);
    EXPECT_EQ((Events{{kArrival, "enx001122334455"}, {kDown, "wlan0"}}), machine.Seen());
    const std::vector<ce::AdapterInfo> adapters = device.Adapters();
    ASSERT_EQ((std::vector<std::string>{"eth0", "wlan0", "wlan1", "enx001122334455"}), Names(adapters));
    EXPECT_EQ(2u, adapters[0].index);
}

// A listing reads sysfs, then hands the names out: an interface that goes in between
// may be named after its removal was handled. That name must not outlive it, or the
// stick plugged in again (a new ifindex, the same name) never arrives.
TEST(LinuxDeviceTest, AListingRacingARemovalLeavesNoNameBoundToTheGoneInterface) {
    Machine machine("laptop");
    ce::LinuxDevice& device = machine.Start();
    std::atomic<bool> done{false};
    std::thread lister([&] {
        while (!done) device.Adapters();
    });
    constexpr unsigned kRounds = 300;
    unsigned round = 0;
    for (; round < kRounds; ++round) {
        const unsigned index = 20 + round;
        machine.Plug("usb0", index, "");
        if (!machine.WaitFor(2 * round + 1)) break;
        machine.Unplug("usb0", index);
        if (!machine.WaitFor(2 * round + 2)) break;
    }
    done = true;
    lister.join();
    ASSERT_EQ(kRounds, round) << "usb0 plugged in again did not arrive";
    machine.Plug("usb0", 20 + kRounds, "");
    ASSERT_TRUE(machine.WaitFor(2 * kRounds + 1));
    DWORD state;
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), device.GetPower("usb0", &state));
}

TEST(LinuxDeviceTest, ListenersAreQuietAfterUnsubscribeAndTheReaderEndsWithTheDevice) {
    Machine machine("laptop");
    ce::LinuxDevice& device = machine.Start();
    int late = 0;
    const int token = device.Subscribe([&](DWORD, const std::string&) { ++late; });
    device.Unsubscribe(token);
    // Also proves that an event really was delivered, to the machine's own listener, after the
    // unsubscribe; without it a zero count would show nothing.
    Mark(machine, 0);
    EXPECT_EQ(0, late);
    // Since no end of stream will come from the open kernel ends, a reader blocked on them must be
    // woken by the device itself, or this call would hang.
    machine.Stop();  // joins the reader; the kernel ends stay open
}

}  // namespace
