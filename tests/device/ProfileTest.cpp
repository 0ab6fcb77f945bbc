// Profiles of the sim device: a good file, each kind of bad file, and the
// process ending with one line and exit code 1 on a bad CE_DEVICE.
#include "device/Device.h"
#include "device/ProfileLoader.h"

#include <iphlpapi.h>
#include <pm.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Fixture(const char* name) { return std::string(PROFILE_DIR) + "/" + name; }

TEST(ProfileTest, AGoodFileGivesEveryAdapterWithItsDefaults) {
    std::vector<ce::AdapterInfo> adapters;
    std::string error;
    ASSERT_TRUE(ce::LoadProfile(Fixture("good.json"), &adapters, &error)) << error;
    ASSERT_EQ(3u, adapters.size());

    const ce::AdapterInfo& wired = adapters[0];
    EXPECT_EQ("DM9CE1", wired.name);
    EXPECT_EQ("Davicom DM9000", wired.description);
    EXPECT_EQ(6u, wired.macLength);
    EXPECT_EQ((std::array<uint8_t, 8>{0x00, 0x60, 0x6E, 0x90, 0x00, 0x01, 0, 0}), wired.mac);
    EXPECT_FALSE(wired.wireless);
    EXPECT_EQ(static_cast<UINT>(MIB_IF_TYPE_ETHERNET), wired.type);
    EXPECT_EQ(static_cast<DWORD>(D0), wired.power);
    EXPECT_EQ("10.0.0.5", wired.ipAddress);
    EXPECT_EQ("255.0.0.0", wired.ipMask);
    EXPECT_EQ("10.0.0.1", wired.gateway);
    EXPECT_EQ(1u, wired.index);

    const ce::AdapterInfo& latin = adapters[1];
    EXPECT_EQ("Karte\xE9", latin.name) << "one byte per character";
    EXPECT_EQ(latin.name, latin.description);
    EXPECT_TRUE(latin.wireless);
    EXPECT_EQ("Cafe", latin.ssid);
    EXPECT_EQ(static_cast<DWORD>(D3), latin.power);
    EXPECT_TRUE(latin.listedAtD4);

    const ce::AdapterInfo& off = adapters[2];
    EXPECT_EQ("", off.ssid);
    EXPECT_EQ(static_cast<DWORD>(D4), off.power);
    EXPECT_FALSE(off.listedAtD4);
    EXPECT_EQ(0x01, off.mac[5]);
    EXPECT_EQ(3u, off.index);
}

TEST(ProfileTest, AnEmptyListIsADeviceWithoutAdapters) {
    std::vector<ce::AdapterInfo> adapters(1);
    std::string error;
    ASSERT_TRUE(ce::ParseProfile("{\"adapters\": []}", "inline", &adapters, &error)) << error;
    EXPECT_TRUE(adapters.empty());
}

struct BadCase {
    const char* file;
    const char* message;  // what follows "profile <path>: "
};

const BadCase kBadCases[] = {
    {"syntax.json", "line 4, column 5: syntax error while parsing array - unexpected '{'; expected ']'"},
    {"empty.json", "line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
    {"power.json", "/adapters/0/power: expected \"D0\"..\"D4\" or 0..4"},
    {"unknown_key.json", "/adapters/0/wireles: unknown key"},
    {"wired_ssid.json", "/adapters/0/ssid: a wired adapter has no SSID"},
    {"duplicate.json", "/adapters/1/name: \"wlan\" is listed twice"},
    {"wide_name.json", "/adapters/0/name: characters beyond U+00FF cannot be 8-bit text"},
    {"missing_name.json", "/adapters/0: missing \"name\""},
    {"mac.json", "/adapters/0/mac: not a hexadecimal byte: \"9G\""},
    {"not_array.json", "/adapters: expected an array"},
    {"no_such_file.json", "cannot be read: No such file or directory"},
    {".", "cannot be read: Is a directory"},
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.file; }

class BadProfileTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadProfileTest, NamesTheFileThePlaceAndTheFaultAndKeepsNothing) {
    const BadCase& c = GetParam();
    std::vector<ce::AdapterInfo> adapters(2);
    adapters[0].name = "kept";
    std::string error;
    const std::string path = Fixture(c.file);
    EXPECT_FALSE(ce::LoadProfile(path, &adapters, &error));
    EXPECT_EQ("profile " + path + ": " + c.message, error);
    EXPECT_EQ(std::string::npos, error.find('\n'));
    ASSERT_EQ(2u, adapters.size());
    EXPECT_EQ("kept", adapters[0].name);
}

INSTANTIATE_TEST_SUITE_P(Files, BadProfileTest, ::testing::ValuesIn(kBadCases));

TEST(ProfileTest, FieldLimits) {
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
        {R"({"adapters":[{"name":"W","listed_at_d4":"yes"}]})", "/adapters/0/listed_at_d4: expected true or false"},
        {R"({"adapters":[{"name":"W","ip":"10.0.0"}]})", "/adapters/0/ip: not a dotted IPv4 address"},
        {R"({"adapters":[{"name":"W","mac":"00:11:22:33:44:55:66:77:88"}]})",
         "/adapters/0/mac: expected 1 to 8 bytes written as \"00:03:7F:0A:21:5C\""},
        {R"({"adapters":[{"name":"A\u0000B"}]})", "/adapters/0/name: contains a NUL character"},
        {R"({"adapters":[], "extra": 1})", "/extra: unknown key"},
        {R"([])", "/: expected an object with \"adapters\""},
    };
    for (const auto& c : cases) {
        std::vector<ce::AdapterInfo> adapters;
        std::string error;
        EXPECT_FALSE(ce::ParseProfile(c.json, "t.json", &adapters, &error)) << c.json;
        EXPECT_EQ(std::string("profile t.json: ") + c.message, error);
    }
    std::vector<ce::AdapterInfo> adapters;
    std::string error;
    const std::string longest(MAX_ADAPTER_NAME_LENGTH, 'N');
    EXPECT_TRUE(ce::ParseProfile("{\"adapters\":[{\"name\":\"" + longest + "\"}]}", "t", &adapters, &error));
    EXPECT_FALSE(ce::ParseProfile("{\"adapters\":[{\"name\":\"" + longest + "N\"}]}", "t", &adapters, &error));
}

// Each runs in a fresh process: the device is made once per process.
class DeviceChoiceTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(DeviceChoiceTest, ABadProfileEndsTheProcessWithOneLineAndExitCodeOne) {
    const std::string path = Fixture("power.json");
    EXPECT_EXIT(
        {
            setenv("CE_DEVICE", ("sim:" + path).c_str(), 1);
            ce::TheDevice();
        },
        ::testing::ExitedWithCode(1),
        "^CE_DEVICE: profile .*power\\.json: /adapters/0/power: expected \"D0\"..\"D4\" or 0..4\n$");
}

TEST_F(DeviceChoiceTest, UnknownAndUnavailableDevicesEndTheProcess) {
    for (const char* choice : {"linux", "usb", "sim:"}) {
        EXPECT_EXIT(
            {
                setenv("CE_DEVICE", choice, 1);
                ce::TheDevice();
            },
            ::testing::ExitedWithCode(1), "^CE_DEVICE: [^\n]+\n$")
            << choice;
    }
}

TEST_F(DeviceChoiceTest, AGoodProfileIsTheDevice) {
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
