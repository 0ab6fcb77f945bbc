// Profiles of the sim device: a good file, each kind of bad file, and the
// process ending with one line and exit code 1 on a bad CE_DEVICE.
#include "device/Device.h"
#include "device/ProfileLoader.h"

#include <iphlpapi.h>
#include <pm.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Fixture(const char* name) { return std::string(PROFILE_DIR) + "/" + name; }

TEST(ProfileTest, AGoodFileGivesEveryAdapterWithItsDefaults) {
    // The tests pass the list and the error text as outputs: a load fills the one, a refusal the
    // other.
    std::vector<ce::AdapterInfo> adapters;
    std::string error;
    ASSERT_TRUE(ce::LoadProfile(Fixture("good.json"), &adapters, &error)) << error;
    ASSERT_EQ(3u, adapters.size());

    const ce::AdapterInfo& wired = adapters[0];
    EXPECT_EQ("DM9CE1", wired.name);
    EXPECT_EQ("Davicom DM9000", wired.description);
    EXPECT_EQ(6u, wired.macLength);
    // The array holds eight bytes whatever the address length; the two beyond macLength must be
    // zero.
    EXPECT_EQ((std::array<uint8_t, 8>{0x00, 0x60, 0x6E, 0x90, 0x00, 0x01, 0, 0}), wired.mac);
    EXPECT_FALSE(wired.wireless);
    EXPECT_EQ(static_cast<UINT>(MIB_IF_TYPE_ETHERNET), wired.type);
    EXPECT_EQ(static_cast<DWORD>(D0), wired.power);
    EXPECT_EQ("10.0.0.5", wired.ipAddress);
    EXPECT_EQ("255.0.0.0", wired.ipMask);
    EXPECT_EQ("10.0.0.1", wired.gateway);
    // An adapter's index is its place in the file counted from 1, so the third one below has index
    // 3.
    EXPECT_EQ(1u, wired.index);

    const ce::AdapterInfo& latin = adapters[1];
    // The file's UTF-8 is turned into 8-bit text: U+00E9, two bytes in the file, becomes the
    // single byte 0xE9. That is also why characters beyond U+00FF are refused further down.
    EXPECT_EQ("Karte\xE9", latin.name) << "one byte per character";
    EXPECT_EQ(latin.name, latin.description);
    EXPECT_TRUE(latin.wireless);
    EXPECT_EQ("Cafe", latin.ssid);
    EXPECT_EQ(static_cast<DWORD>(D3), latin.power);
    EXPECT_TRUE(latin.listedAtD4);

    const ce::AdapterInfo& off = adapters[2];
    // An empty SSID is how the loaded adapter says "not associated"; in a profile that is written
    // as null, and an empty string is an error.
    EXPECT_EQ("", off.ssid);
    EXPECT_EQ(static_cast<DWORD>(D4), off.power);
    EXPECT_FALSE(off.listedAtD4);
    EXPECT_EQ(0x01, off.mac[5]);
    EXPECT_EQ(3u, off.index);
}

TEST(ProfileTest, AnEmptyListIsADeviceWithoutAdapters) {
    // The list starts with one entry, so an empty result shows that loading replaces the caller's
    // list and does not append to it.
    std::vector<ce::AdapterInfo> adapters(1);
    std::string error;
    ASSERT_TRUE(ce::ParseProfile("{\"adapters\": []}", "inline", &adapters, &error)) << error;
    EXPECT_TRUE(adapters.empty());
}

struct BadCase {
    const char* file;
    const char* message;  // what follows "profile <path>: "
};

// A fault inside valid JSON is placed by a JSON pointer, one in the syntax by line and column. In
// a pointer ~ is written ~0 and / is written ~1, so the key made of x, escape, [2J, newline, ~, /
// and a quote shows as x\x1B[2J\x0A~0~1\" in the line.
const BadCase kBadCases[] = {
    {"syntax.json", "line 4, column 5: syntax error while parsing array - unexpected '{'; expected ']'"},
    {"empty.json",
     "line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
     "literal"},
    {"power.json", "/adapters/0/power: expected \"D0\"..\"D4\" or 0..4"},
    {"unknown_key.json", "/adapters/0/wireles: unknown key"},
    {"wired_ssid.json", "/adapters/0/ssid: a wired adapter has no SSID"},
    {"duplicate.json", "/adapters/1/name: \"wlan\" is listed twice"},
    {"wide_name.json", "/adapters/0/name: characters beyond U+00FF cannot be 8-bit text"},
    {"missing_name.json", "/adapters/0: missing \"name\""},
    {"mac.json", "/adapters/0/mac: not a hexadecimal byte: \"9G\""},
    {"not_array.json", "/adapters: expected an array"},
    {"no_such_file.json", "cannot be read: No such file or directory"},
    {"overflow.json", "line 1, column 34: number overflow parsing '1e400'"},
    // Echoed text is escaped so that the line stays one line of plain text.
    {"escaped_key.json", R"(/adapters/0/x\x1B[2J\x0A~0~1\": unknown key)"},
    {"bad_utf8.json", R"(line 1, column 29: syntax error while parsing value - invalid string: )"
                      R"(ill-formed UTF-8 byte; last read: '\"A\xFF')"},
    {"duplicate_quoted.json", R"(/adapters/1/name: "q\"\xE9" is listed twice)"},
    {"name_space.json", R"(/adapters/0/name: byte 3 is 0x20; a name holds no space or control character)"},
    {"name_control.json", R"(/adapters/0/name: byte 5 is 0x1B; a name holds no space or control character)"},
    {"long_name.json", "/adapters/0/name: longer than 259 bytes"},
    {"too_many.json", "/adapters: more than 64 adapters"},
};

// One line of printable ASCII: nothing in it can move the cursor or recolour a terminal.
void ExpectPlainLine(const std::string& line) {
    for (size_t i = 0; i < line.size(); ++i) {
        // Plain char may be signed, and a byte such as 0xFF would then be printed as -1; the cast
        // gives its value from 0 to 255.
        const unsigned char c = static_cast<unsigned char>(line[i]);
        EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << "byte " << i << " of " << line << " is " << int(c);
    }
}

// GoogleTest finds this by argument-dependent lookup because it stands in the namespace of
// BadCase; a failing case is then shown by its file name and not as raw bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.file; }

class BadProfileTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadProfileTest, NamesTheFileThePlaceAndTheFaultAndKeepsNothing) {
    const BadCase& c = GetParam();
    // The list is filled beforehand, and both its size and its first name are checked afterwards:
    // a failed load must leave the caller's list untouched, not half replaced.
    std::vector<ce::AdapterInfo> adapters(2);
    adapters[0].name = "kept";
    std::string error;
    const std::string path = Fixture(c.file);
    EXPECT_FALSE(ce::LoadProfile(path, &adapters, &error));
    // The whole line is compared, not a part of it, so any change to the wording of a message has
    // to be made in the table as well.
    EXPECT_EQ("profile " + path + ": " + c.message, error);
    ExpectPlainLine(error);
    ASSERT_EQ(2u, adapters.size());
    EXPECT_EQ("kept", adapters[0].name);
}

// Each row becomes a test of its own, so one bad file that is wrongly accepted does not hide the
// rows after it.
INSTANTIATE_TEST_SUITE_P(Files, BadProfileTest, ::testing::ValuesIn(kBadCases));

// A scratch directory, removed with everything in it.
class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/profile_test.XXXXXX";
        if (mkdtemp(name)) m_path = name;
    }
    ~ScratchDir() {
        // The path is empty when the directory could not be made, and then there is nothing to
        // remove. The test that uses this class asserts on it before building paths.
        if (!m_path.empty()) std::filesystem::remove_all(m_path);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A profile padded with spaces to exactly `size` bytes.
std::string PaddedProfile(size_t size) {
    // JSON permits blanks after the closing brace, so the padding changes the size and nothing
    // else. A size below the text's own length would cut the object short.
    std::string text = "{\"adapters\": [{\"name\": \"A\"}]}";
    text.resize(size, ' ');
    return text;
}

TEST(ProfileTest, OnlyRegularFilesWithinTheSizeLimitAreRead) {
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string fifo = dir.Path() + "/fifo.json";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600)) << "nobody writes to it: reading it would hang";
    const std::string big = dir.Path() + "/big.json";
    // One byte over the limit must be refused, while the file of exactly the limit, written below,
    // must load; together they pin the comparison.
    WriteFile(big, PaddedProfile(ce::kProfileMaxBytes + 1));
    const std::string limit = dir.Path() + "/limit.json";
    WriteFile(limit, PaddedProfile(ce::kProfileMaxBytes));

    // The two spellings of the path differ only in the last row, where the newline must show as
    // \x0A and the escape as \x1B so that the message stays one line. /dev/zero never ends and the
    // FIFO has no writer, so both have to be refused by file type before any reading.
    struct {
        std::string path;
        std::string shown;  // the path as the line shows it
        const char* message;
    } cases[] = {
        {fifo, fifo, "is a FIFO, not a regular file"},
        {"/dev/zero", "/dev/zero", "is a character device, not a regular file"},
        {dir.Path(), dir.Path(), "is a directory, not a regular file"},
        {big, big, "larger than 1048576 bytes"},
        {dir.Path() + "/a\nb\x1b.json", dir.Path() + R"(/a\x0Ab\x1B.json)",
         "cannot be read: No such file or directory"},
    };
    for (const auto& c : cases) {
        std::vector<ce::AdapterInfo> adapters(1);
        std::string error;
        EXPECT_FALSE(ce::LoadProfile(c.path, &adapters, &error)) << c.path;
        EXPECT_EQ("profile " + c.shown + ": " + c.message, error);
        ExpectPlainLine(error);
        // The single entry put in beforehand is still there after each refusal.
        EXPECT_EQ(1u, adapters.size());
    }

    std::vector<ce::AdapterInfo> adapters;
    std::string error;
    ASSERT_TRUE(ce::LoadProfile(limit, &adapters, &error)) << error;
    ASSERT_EQ(1u, adapters.size());
    EXPECT_EQ("A", adapters[0].name);
}

TEST(ProfileTest, FieldLimits) {
    // The rows sit just past a limit where there is one: the SSID has 33 characters against 32
    // allowed, the address nine bytes against eight. Positions in names count from 1, so the tab
    // in "W\tX" is byte 2. -1e400 is beyond the range of a double and fails as a syntax-level
    // error with line and column, while -1 is a readable number and fails at its pointer.
    struct {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"adapters":[{"name":""}]})", "/adapters/0/name: must not be empty"},
        {R"({"adapters":[{"name":"W","wireless":true,"ssid":"123456789012345678901234567890123"}]})",
         "/adapters/0/ssid: longer than 32 bytes"},
        {R"({"adapters":[{"name":"W","wireless":true,"ssid":""}]})",
         "/adapters/0/ssid: empty; use null for not associated"},
        {R"({"adapters":[{"name":"W","power":-1}]})", "/adapters/0/power: expected \"D0\"..\"D4\" or 0..4"},
        {R"({"adapters":[{"name":"W","listed_at_d4":"yes"}]})",
         "/adapters/0/listed_at_d4: expected true or false"},
        {R"({"adapters":[{"name":"W","ip":"10.0.0"}]})", "/adapters/0/ip: not a dotted IPv4 address"},
        {R"({"adapters":[{"name":"W","mac":"00:11:22:33:44:55:66:77:88"}]})",
         "/adapters/0/mac: expected 1 to 8 bytes written as \"00:03:7F:0A:21:5C\""},
        {R"({"adapters":[{"name":"A\u0000B"}]})", "/adapters/0/name: contains a NUL character"},
        {R"({"adapters":[], "extra": 1})", "/extra: unknown key"},
        {R"({"adapters":[], "a~b/c": 1})", "/a~0b~1c: unknown key"},
        {R"({"adapters":[{"name":"W\tX"}]})",
         R"(/adapters/0/name: byte 2 is 0x09; a name holds no space or control character)"},
        {R"({"adapters":[{"name":"W\u007f"}]})",
         R"(/adapters/0/name: byte 2 is 0x7F; a name holds no space or control character)"},
        {R"({"adapters":[{"name":" "}]})",
         R"(/adapters/0/name: byte 1 is 0x20; a name holds no space or control character)"},
        {R"({"adapters":[{"name":"W","power":-1e400}]})",
         "line 1, column 34: number overflow parsing '-1e400'"},
        {R"([])", "/: expected an object with \"adapters\""},
    };
    for (const auto& c : cases) {
        std::vector<ce::AdapterInfo> adapters;
        std::string error;
        // The text is parsed from memory, so "t.json" only labels the message and no such file is
        // opened.
        EXPECT_FALSE(ce::ParseProfile(c.json, "t.json", &adapters, &error)) << c.json;
        EXPECT_EQ(std::string("profile t.json: ") + c.message, error);
    }
}

// A profile of `count` adapters named N0, N1, ...
std::string Adapters(size_t count) {
    std::string text = "{\"adapters\":[";
    for (size_t i = 0; i < count; ++i)
        text += std::string(i ? "," : "") + "{\"name\":\"N" + std::to_string(i) + "\"}";
    return text + "]}";
}

TEST(ProfileTest, TheLongestNamesAndDescriptionsAndTheMostAdaptersStillLoad) {
    // The quotes are part of these strings. Dropping the opening one with substr(1) and putting a
    // quote and one more letter in front gives 260 and 132 characters, one over each limit.
    const std::string name259 = "\"" + std::string(259, 'N') + "\"";
    const std::string text131 = "\"" + std::string(131, 'D') + "\"";
    // The row with the 259-byte name needs its short description: without one the name would also
    // be the description and break the lower limit of 131. Accepted and refused lengths stand next
    // to each other, as do 64 and 65 adapters.
    struct {
        std::string json;
        const char* message;  // null: loads
    } cases[] = {
        {"{\"adapters\":[{\"name\":" + name259 + ",\"description\":\"W\"}]}", nullptr},
        {"{\"adapters\":[{\"name\":\"N" + name259.substr(1) + "}]}",
         "/adapters/0/name: longer than 259 bytes"},
        {"{\"adapters\":[{\"name\":\"W\",\"description\":" + text131 + "}]}", nullptr},
        {"{\"adapters\":[{\"name\":\"W\",\"description\":\"D" + text131.substr(1) + "}]}",
         "/adapters/0/description: longer than 131 bytes"},
        // Without a description the name is the description, and must fit it too.
        {"{\"adapters\":[{\"name\":\"" + std::string(131, 'N') + "\"}]}", nullptr},
        {"{\"adapters\":[{\"name\":\"" + std::string(132, 'N') + "\"}]}",
         "/adapters/0: no \"description\", and the name, its default, is longer than 131 bytes"},
        {R"({"adapters":[{"name":"!~\u0080\u00ff"}]})", nullptr},
        {Adapters(64), nullptr},
        {Adapters(65), "/adapters: more than 64 adapters"},
    };
    for (const auto& c : cases) {
        std::vector<ce::AdapterInfo> adapters;
        std::string error;
        const bool loaded = ce::ParseProfile(c.json, "t.json", &adapters, &error);
        if (!c.message) {
            EXPECT_TRUE(loaded) << error;
            // The fields of accepted rows are not looked at here; the loads after the loop check
            // the contents.
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_EQ(std::string("profile t.json: ") + c.message, error);
    }

    std::vector<ce::AdapterInfo> adapters;
    std::string error;
    ASSERT_TRUE(ce::ParseProfile(Adapters(64), "t", &adapters, &error)) << error;
    ASSERT_EQ(64u, adapters.size());
    EXPECT_EQ("N63", adapters[63].name);
    // The index still counts from 1 at the maximum, so the last of 64 adapters is N63 with index
    // 64.
    EXPECT_EQ(64u, adapters[63].index);
    // The list still holds 64 adapters at this point, so reading the new name at position 0 also
    // shows that the old entries were replaced. The name takes both ends of printable ASCII
    // without the space, 0x21 and 0x7E is represented by the tilde, and of the high bytes, 0x80
    // and 0xFF.
    ASSERT_TRUE(ce::ParseProfile(R"({"adapters":[{"name":"!~\u0080\u00ff"}]})", "t", &adapters, &error));
    EXPECT_EQ("!~\x80\xFF", adapters[0].name) << "8-bit names keep their high bytes";
}

// Each runs in a fresh process: the device is made once per process.
class DeviceChoiceTest : public ::testing::Test {
protected:
    // In this style GoogleTest runs the test program afresh for each death test instead of only
    // forking, so no device made earlier in the parent is carried over.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(DeviceChoiceTest, ABadProfileEndsTheProcessWithOneLineAndExitCodeOne) {
    // The expression is searched for anywhere in stderr, so the anchors are what forbid other
    // output before or after the line.
    struct {
        const char* file;
        const char* line;  // the whole of stderr, as a regular expression
    } cases[] = {
        {"power.json",
         "^CE_DEVICE: profile .*power\\.json: /adapters/0/power: expected \"D0\"..\"D4\" or 0..4\n$"},
        {"overflow.json",
         "^CE_DEVICE: profile .*overflow\\.json: line 1, column 34: number overflow parsing '1e400'\n$"},
        {"escaped_key.json", "^CE_DEVICE: profile .*escaped_key\\.json: /adapters/0/x[^\n]*: unknown key\n$"},
    };
    for (const auto& c : cases) {
        const std::string path = Fixture(c.file);
        // The variable is set in the child only and does not leak into later tests. If TheDevice
        // returned instead of ending the process, the check would fail.
        EXPECT_EXIT(
            {
                setenv("CE_DEVICE", ("sim:" + path).c_str(), 1);
                ce::TheDevice();
            },
            ::testing::ExitedWithCode(1), c.line)
            << c.file;
    }
}

TEST_F(DeviceChoiceTest, UnknownDevicesEndTheProcess) {
    // Echoed choices stay on one line and carry no terminal escape.
    for (const char* choice : {"usb", "sim:", "linux:", "Linux", "x\ny", "\x1b[2J", "sim:x\ny"}) {
        // The class from space to tilde is printable ASCII, so a raw newline or escape from the
        // choice would break the match. "Linux" is among the choices because the comparison is
        // case-sensitive, and "sim:" because a prefix without a path is no choice.
        EXPECT_EXIT(
            {
                setenv("CE_DEVICE", choice, 1);
                ce::TheDevice();
            },
            ::testing::ExitedWithCode(1), "^CE_DEVICE: [ -~]+\n$")
            << choice;
    }
}

// With the linux device built, this machine's kernel is the device whatever it has
// (no rfkill, no WiFi: the adapters are still listed); without it, one line and exit 1.
TEST_F(DeviceChoiceTest, LinuxIsThisMachinesDeviceWhenBuilt) {
    // Exit codes 7 and 8 are used so that a device that was made cannot be confused with the
    // failure code 1. With the linux device built, stderr may be empty or hold one notice, since
    // the outcome depends on the machine running the test.
    EXPECT_EXIT(
        {
            setenv("CE_DEVICE", "linux", 1);
            ce::Device& device = ce::TheDevice();
            std::exit(std::string(device.Name()) == "linux" ? 7 : 8);
        },
        ::testing::ExitedWithCode(TARNVALE_LINUX_DEVICE ? 7 : 1),
        TARNVALE_LINUX_DEVICE ? "^(CE_DEVICE=linux: [^\n]+\n)?$"
                              : "^CE_DEVICE: this build has no linux device [^\n]+\n$");
}

TEST_F(DeviceChoiceTest, AGoodProfileIsTheDevice) {
    // AllAdapters gives the three in the file, Adapters only two: the third is at D4 and has
    // listedAtD4 false. The empty expression matches any stderr, so the exit code alone decides.
    EXPECT_EXIT(
        {
            setenv("CE_DEVICE", ("sim:" + Fixture("good.json")).c_str(), 1);
            ce::Device& device = ce::TheDevice();
            const bool ok = std::string(device.Name()) == "sim" && device.AllAdapters().size() == 3 &&
                            device.Adapters().size() == 2;
            std::exit(ok ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
