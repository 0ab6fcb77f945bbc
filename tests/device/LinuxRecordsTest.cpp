// The linux device's readers of kernel formats: rfkill records, rtnetlink link
// messages, sysfs names and values, the routing table.
#include "LinuxTesting.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <unistd.h>
#include <net/if_arp.h>
#include <sys/stat.h>

#include <functional>
#include <utility>

namespace {

namespace fs = std::filesystem;
using ce::linuxdev::LinkChange;
using ce::linuxdev::RfkillEvent;

// The sizes sit on both sides of the eight-byte record: 7 is refused, 8 is read, and 9 and 16 are
// read with the surplus ignored, so a kernel that sends longer records still works. The bytes 1,
// 2, 3, 4 must give 0x04030201, which is the host's own order on a little-endian machine.
TEST(LinuxRecordsTest, RfkillRecordsOfTheFirstVersionOrLongerAreRead) {
    // idx 0x04030201, type wlan, op change, soft 1, hard 0, then whatever follows.
    const uint8_t bytes[16] = {1, 2, 3, 4, RFKILL_TYPE_WLAN, RFKILL_OP_CHANGE, 1, 0, 0xFF, 0xFF};
    struct {
        size_t size;
        bool read;
    } cases[] = {{0, false}, {7, false}, {8, true}, {9, true}, {16, true}};
    for (const auto& c : cases) {
        RfkillEvent event;
        EXPECT_EQ(c.read, ce::linuxdev::DecodeRfkillEvent(bytes, c.size, &event)) << c.size;
        // The event's contents after a refusal are no part of the contract, so the fields are
        // compared only for accepted sizes.
        if (!c.read) continue;
        EXPECT_EQ(0x04030201u, event.index);
        EXPECT_EQ(RFKILL_TYPE_WLAN, event.type);
        EXPECT_EQ(RFKILL_OP_CHANGE, event.op);
        EXPECT_TRUE(event.soft);
        EXPECT_FALSE(event.hard);
    }
}

TEST(LinuxRecordsTest, TheChannelReadsUntilEagainAndTellsAnEndedStream) {
    int pair[2];
    // SOCK_SEQPACKET keeps record boundaries, one send per receive, and SOCK_NONBLOCK turns an
    // empty queue into EAGAIN; with a blocking socket the first read below would hang.
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, pair));
    ce::linuxdev::RfkillChannel channel(ce::Fd(pair[0]), true);
    std::vector<RfkillEvent> events;
    // Nothing has been sent yet: an empty queue counts as success without events, unlike the ended
    // stream at the bottom of the test.
    EXPECT_TRUE(channel.ReadAvailable(&events));
    EXPECT_TRUE(events.empty());
    // The first record has eight bytes, for switch 1. The second has nine, for switch 2 with its
    // soft byte set. The third is a stub too short to decode.
    const uint8_t records[3][9] = {{1, 0, 0, 0, 1, 0, 0, 0}, {2, 0, 0, 0, 1, 2, 1, 0, 0}, {3, 0, 0}};
    ASSERT_EQ(8, ::send(pair[1], records[0], 8, 0));
    ASSERT_EQ(9, ::send(pair[1], records[1], 9, 0));
    ASSERT_EQ(3, ::send(pair[1], records[2], 3, 0));
    EXPECT_TRUE(channel.ReadAvailable(&events));
    // The three-byte stub yields no event and does not make the read fail, so one short record
    // cannot cost the good ones before it.
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(1u, events[0].index);
    EXPECT_EQ(2u, events[1].index);
    EXPECT_TRUE(events[1].soft);
    EXPECT_EQ(0, channel.Change(6, true));
    uint8_t written[16];
    // A receive on this socket returns one record whatever the buffer's size, so getting 8 into a
    // 16-byte buffer proves that Change wrote exactly eight bytes.
    ASSERT_EQ(8, ::recv(pair[1], written, sizeof written, 0));
    // Change(6, true) puts the index in the low byte, uses the type for all switches and sets soft
    // to 1; hard stays 0.
    const uint8_t expected[8] = {6, 0, 0, 0, RFKILL_TYPE_ALL, RFKILL_OP_CHANGE, 1, 0};
    EXPECT_EQ(0, std::memcmp(expected, written, 8));
    ::close(pair[1]);
    // With the far end closed the read meets the end of the stream instead of EAGAIN, and only the
    // false result tells the caller to stop polling this channel.
    EXPECT_FALSE(channel.ReadAvailable(&events));
    // The failed write has to come back as an error number; a SIGPIPE with its default action
    // would end the whole test process here.
    EXPECT_NE(0, channel.Change(6, false));
}

TEST(LinuxRecordsTest, OpeningAMissingDeviceGivesNoChannel) {
    int error = 0;
    ce::linuxdev::RfkillChannel channel =
        ce::linuxdev::RfkillChannel::Open("/nonexistent/tarnvale/rfkill", &error);
    EXPECT_FALSE(channel.Present());
    EXPECT_FALSE(channel.Writable());
    EXPECT_EQ(ENOENT, error);
    // Without a descriptor Change answers ENODEV itself, so callers may use an absent channel
    // without asking Present first.
    EXPECT_EQ(ENODEV, channel.Change(0, true));
}

// A sysfs attribute without a store refuses writers, root included, as /dev/rfkill
// refuses a user without access: the channel falls back to reading.
TEST(LinuxRecordsTest, ADeviceThatRefusesWritersIsOpenedReadOnly) {
    const char* path = "/sys/class/net/lo/ifindex";
    // Where sysfs is not mounted, as in some containers, there is nothing to open and the test is
    // skipped rather than failed.
    if (::access(path, R_OK) != 0) GTEST_SKIP() << "no " << path << " here";
    int error = 0;
    ce::linuxdev::RfkillChannel channel = ce::linuxdev::RfkillChannel::Open(path, &error);
    EXPECT_TRUE(channel.Present());
    EXPECT_FALSE(channel.Writable());
    // The error of the refused read-write open is kept although the read-only open then succeeded;
    // it is what lets a caller explain why the channel cannot write.
    EXPECT_EQ(EACCES, error);
}

TEST(LinuxRecordsTest, TheStartUpLineSaysWhatFollowsAndHowToGetAccess) {
    // EACCES comes twice because the error alone does not settle the text: readable tells whether
    // the read-only fallback worked, so the switch is either followed but not switched, or
    // neither.
    struct {
        int error;
        bool readable;
        const char* says;  // a regular expression
    } cases[] = {
        {ENOENT, false,
         "^no /dev/rfkill .*not loaded it yet.*shown at D0 and the radio cannot be switched "
         "until it comes with a radio$"},
        {EACCES, true,
         "^/dev/rfkill is read-only for this user \\(Permission denied\\): .*shown "
         "and followed but it cannot be switched; run the program in the active session "
         ".*systemd's uaccess rule.* or as root$"},
        {EACCES, false,
         "^/dev/rfkill is not readable .*neither followed nor switched; .*uaccess.* "
         "or as root$"},
        {EIO, false,
         "^cannot open /dev/rfkill \\(Input/output error\\): the radio cannot be "
         "switched$"},
    };
    for (const auto& c : cases) {
        const std::string line = ce::RfkillNotice(c.error, c.readable);
        EXPECT_THAT(line, ::testing::MatchesRegex(c.says)) << c.error;
        // A dot in a POSIX expression also matches a newline, so the match above would let a
        // second line through; this check keeps the notice on one line.
        EXPECT_EQ(std::string::npos, line.find('\n'));
    }
}

TEST(LinuxRecordsTest, LinkMessagesAreWalkedAndACutOneIsDropped) {
    std::vector<uint8_t> datagram;
    // The messages end on netlink's alignment, so they can be joined without padding between them.
    // The address message in the middle must be stepped over without ending the walk.
    for (const auto& m : {linuxtest::LinkMessage(RTM_NEWLINK, 7, ARPHRD_ETHER, "wlan2"),
                          linuxtest::LinkMessage(RTM_NEWADDR, 7, ARPHRD_ETHER, "x"),
                          linuxtest::LinkMessage(RTM_DELLINK, 3, ARPHRD_ETHER, "eth0"),
                          linuxtest::LinkMessage(RTM_NEWLINK, 9, ARPHRD_ETHER, "cut")})
        datagram.insert(datagram.end(), m.begin(), m.end());
    std::vector<LinkChange> changes;
    // The last message states a length of 40: a 16-byte header, 16 bytes of link info and 8 for
    // the name attribute. Cutting 4 bytes leaves 36, so its own length no longer fits and it must
    // be dropped.
    ce::linuxdev::DecodeLinkMessages(datagram.data(), datagram.size() - 4, &changes);
    ASSERT_EQ(2u, changes.size());
    EXPECT_FALSE(changes[0].removed);
    EXPECT_EQ(7u, changes[0].index);
    EXPECT_EQ(static_cast<unsigned>(ARPHRD_ETHER), changes[0].type);
    EXPECT_EQ("wlan2", changes[0].name);
    EXPECT_TRUE(changes[1].removed);
    EXPECT_EQ("eth0", changes[1].name);
}

TEST(LinuxRecordsTest, SysfsNamesAndAddresses) {
    // The name with eleven digits is refused because 12345678901 exceeds the 4294967295 that a
    // 32-bit index holds. Leading zeros are refused so that one index has just one folder name.
    struct {
        const char* text;
        bool ok;
        unsigned index;
    } names[] = {{"rfkill0", true, 0},
                 {"rfkill12", true, 12},
                 {"rfkill", false, 0},
                 {"rfkill1a", false, 0},
                 {"xrfkill1", false, 0},
                 {"rfkill12345678901", false, 0},
                 // Not the kernel's spelling: another folder than rfkill1's.
                 {"rfkill01", false, 0},
                 {"rfkill00", false, 0}};
    for (const auto& n : names) {
        // No row expects 99, so a parser that accepts a name but forgets to store its index is
        // caught.
        unsigned index = 99;
        EXPECT_EQ(n.ok, ce::linuxdev::ParseSwitchName(n.text, &index)) << n.text;
        if (n.ok) {
            EXPECT_EQ(n.index, index) << n.text;
        }
    }
    // One to eight colon-separated bytes are accepted, in either letter case. A trailing colon,
    // dashes, a ninth byte and a digit that is not hexadecimal are each refused.
    struct {
        const char* text;
        unsigned length;  // 0: refused
    } macs[] = {
        {"a4:34:d9:00:00:0F", 6}, {"00:11:22:33:44:55:66:77", 8},    {"", 0},  {"a4:34:d9", 3}, {"a4:34:", 0},
        {"a4-34-d9-00-00-02", 0}, {"00:11:22:33:44:55:66:77:88", 0}, {"g0", 0}};
    for (const auto& m : macs) {
        std::array<uint8_t, 8> mac{};
        unsigned length = 0;
        EXPECT_EQ(m.length != 0, ce::linuxdev::ParseMac(m.text, &mac, &length)) << m.text;
        // This is checked for refused texts too: the length must still be 0 then, even for
        // "a4:34:", where two good bytes come before the fault.
        EXPECT_EQ(m.length, length) << m.text;
    }
    std::array<uint8_t, 8> mac{};
    unsigned length = 0;
    ASSERT_TRUE(ce::linuxdev::ParseMac("a4:34:d9:00:00:0F", &mac, &length));
    // The expected array lists six bytes and the language sets the last two to zero, so this also
    // checks that the unused tail is left zero.
    EXPECT_EQ((std::array<uint8_t, 8>{0xA4, 0x34, 0xD9, 0x00, 0x00, 0x0F}), mac);
}

TEST(LinuxRecordsTest, SysfsNumbersAreDecimalAndFitOrTheEntryIsAbsent) {
    // 4294967295 is the largest value that fits; 4294967296 is one too many, and
    // 18446744073709551617 is 2^64 + 1, which would pass as 1 if 64-bit arithmetic wrapped. The
    // text with a NUL is built with an explicit length of 4, as a plain literal would end at the
    // NUL.
    struct {
        std::string text;
        bool ok;
        unsigned value;
    } numbers[] = {{"4\n", true, 4},
                   {"4", true, 4},
                   {"4 \r\n", true, 4},
                   {"07\n", true, 7},
                   {"000000000004\n", true, 4},
                   {"4294967295\n", true, 4294967295u},
                   {"4294967296\n", false, 0},
                   {"18446744073709551617\n", false, 0},
                   {"-1\n", false, 0},
                   {" 4\n", false, 0},
                   {"+4\n", false, 0},
                   {std::string("4\0009\n", 4), false, 0},
                   {"\n", false, 0}};
    for (const auto& n : numbers) {
        linuxtest::Machine machine("laptop");
        const ce::linuxdev::Sysfs sysfs((machine.Root() / "sys").string());
        // The same text goes into an interface's index and a switch's soft state, so both readers
        // are held to one rule. Each stream is a temporary, closed and flushed at the end of its
        // statement, before sysfs is read.
        std::ofstream(machine.Root() / "sys/class/net/eth0/ifindex", std::ios::binary) << n.text;
        std::ofstream(machine.Root() / "sys/class/rfkill/rfkill0/soft", std::ios::binary) << n.text;
        ce::linuxdev::NetInterface eth0;
        EXPECT_EQ(n.ok, sysfs.Interface("eth0", &eth0)) << n.text;
        if (n.ok) {
            EXPECT_EQ(n.value, eth0.index) << n.text;
        }
        ce::linuxdev::RfkillState platform;
        // A bad soft value makes the whole switch absent instead of giving it a default state.
        EXPECT_EQ(n.ok, sysfs.Switch(0, &platform)) << n.text;
        if (n.ok) {
            EXPECT_EQ(n.value != 0, platform.soft) << n.text;
        }
    }
}

// What a test root may hold at an attribute's place: only a regular file is read, and
// only its first page; anything else is an absent attribute, found without waiting.
TEST(LinuxRecordsTest, SysfsReadsTheFirstPageOfARegularFileOnly) {
    using Make = std::function<void(const fs::path& attribute, const fs::path& elsewhere)>;
    // The inner lambda copies the text because the argument is a temporary, gone long before the
    // table is walked and the maker runs.
    const auto write = [](const std::string& text) {
        return [text](const fs::path& attribute, const fs::path&) {
            std::ofstream(attribute, std::ios::binary | std::ios::trunc) << text;
        };
    };
    int writer = -1;  // the FIFO's writer, holding "4\n" for a reader
    // A page is 4096 bytes here. 4095 zeros and a 4 fill it exactly and give 4, though the newline
    // falls outside; one zero more pushes the 4 out, and the entry is refused rather than read as
    // 0.
    struct {
        const char* name;
        Make make;
        bool ok;
    } cases[] = {
        {"a regular file", write("4\n"), true},
        {"a first line and a long rest", write("4\n" + std::string(1 << 20, 'x')), true},
        {"a first line of a page", write(std::string(4095, '0') + "4\n"), true},
        {"a first line longer than a page", write(std::string(4096, '0') + "4\n"), false},
        {"a link to a regular file",
         [](const fs::path& attribute, const fs::path& elsewhere) {
             // The target is a regular file with a good value, so the link itself can be the only
             // reason for the refusal.
             std::ofstream(elsewhere) << "4\n";
             fs::create_symlink(elsewhere, attribute);
         },
         false},
        {"a FIFO with a writer",
         [&writer](const fs::path& attribute, const fs::path&) {
             ASSERT_EQ(0, ::mkfifo(attribute.c_str(), 0600)) << std::strerror(errno);
             // On Linux O_RDWR opens a FIFO at once and keeps a writer on it, whereas a write-only
             // non-blocking open fails while nobody reads.
             writer = ::open(attribute.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
             ASSERT_LE(0, writer) << std::strerror(errno);
             ASSERT_EQ(2, ::write(writer, "4\n", 2));
         },
         false},
        {"a FIFO without one",
         [](const fs::path& attribute, const fs::path&) {
             // A plain blocking open for reading would wait here for a writer that never comes.
             ASSERT_EQ(0, ::mkfifo(attribute.c_str(), 0600)) << std::strerror(errno);
         },
         false},
        {"a folder", [](const fs::path& attribute, const fs::path&) { fs::create_directory(attribute); },
         false},
    };
    for (const auto& c : cases) {
        linuxtest::Machine machine("laptop");
        const fs::path attribute = machine.Root() / "sys/class/net/eth0/ifindex";
        // The fixture's own file has to go first, since mkfifo and the symlink call fail on an
        // existing path.
        fs::remove(attribute);
        c.make(attribute, machine.Root() / "elsewhere");
        ce::linuxdev::NetInterface eth0;
        EXPECT_EQ(c.ok, ce::linuxdev::Sysfs((machine.Root() / "sys").string()).Interface("eth0", &eth0))
            << c.name;
        if (c.ok) {
            EXPECT_EQ(4u, eth0.index) << c.name;
        }
        // The exchange resets the variable, so a later case cannot close the same descriptor
        // number a second time.
        if (writer >= 0) ::close(std::exchange(writer, -1));
    }
}

TEST(LinuxRecordsTest, TheDefaultGatewayIsTheInterfacesUpGatewayRouteToEverywhere) {
    linuxtest::Machine machine("wired");
    const std::string proc = (machine.Root() / "proc").string();
    EXPECT_EQ("192.168.2.1", ce::linuxdev::DefaultGateway(proc, "eth1"));
    EXPECT_EQ("", ce::linuxdev::DefaultGateway(proc, "eth0"));
    EXPECT_EQ("", ce::linuxdev::DefaultGateway(proc, "wlan0"));
    // A missing table gives the same empty string as an interface without a matching route, so
    // callers have a single "no gateway" answer to handle.
    EXPECT_EQ("", ce::linuxdev::DefaultGateway("/nonexistent", "eth1"));
    // A FIFO in the route table's place: no gateway, and no wait for a writer.
    fs::remove(machine.Root() / "proc/net/route");
    ASSERT_EQ(0, ::mkfifo((machine.Root() / "proc/net/route").c_str(), 0600));
    EXPECT_EQ("", ce::linuxdev::DefaultGateway(proc, "eth1"));
}

TEST(LinuxRecordsTest, SysfsSwitchesKnowWhetherTheyBelongToAPhy) {
    linuxtest::Machine machine("laptop");
    const ce::linuxdev::Sysfs sysfs((machine.Root() / "sys").string());
    const std::vector<ce::linuxdev::RfkillState> switches = sysfs.Switches();
    ASSERT_EQ(4u, switches.size());
    const struct {
        const char* type;
        bool ofPhy;
    } expected[] = {{"wlan", false}, {"wlan", true}, {"wlan", true}, {"bluetooth", false}};
    // The switches must come in index order, which is why the position in the table of
    // expectations can serve as the index.
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(i, switches[i].index);
        EXPECT_EQ(expected[i].type, switches[i].type) << i;
        EXPECT_EQ(expected[i].ofPhy, switches[i].ofPhy) << i;
    }
    ce::linuxdev::NetInterface wlan0;
    ASSERT_TRUE(sysfs.Interface("wlan0", &wlan0));
    // Only the two switches marked as belonging to a phy are listed for wlan0; the wlan switch 0,
    // which belongs to none, is not among them.
    EXPECT_EQ((std::vector<unsigned>{1, 2}), wlan0.switches);
    // The folder ".." does exist beside the interfaces, so the name itself has to be refused
    // before it is used as a path.
    EXPECT_FALSE(sysfs.Interface("..", &wlan0));
}

}  // namespace
