// GetDevicePower/SetDevicePower by "{class}\name" with POWER_NAME.
#include "CleanDevice.h"
#include "TracedCalls.h"
#include "testing/SimControl.h"
#include "testing/CeTest.h"

#include <pm.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A braced class of 38 characters, one backslash and the adapter name. The tests hand over a local
// copy as &name[0], which gives the non-const pointer that a const string cannot.
const std::u16string kWireless = u"{98C5250D-C29A-4985-AE5F-AFE5367E5006}\\AR6K_SD1";

class PowerManagerTest : public support::CleanDeviceTest {};

// One error serves both calls, since GetDevicePower and SetDevicePower are expected to judge a
// name and its flags alike. The name holds no terminator; the loop adds one where the case wants
// it.
struct NameCase {
    const char* what;
    std::u16string name;
    DWORD flags;
    DWORD error;
};

TEST_F(PowerManagerTest, TheDeviceIsNamedByClassAndAdapter) {
    // The class, a backslash and the longest adapter name, without a NUL.
    std::u16string unterminated(39 + MAX_PATH, u'A');
    const NameCase cases[] = {
        {"exact", kWireless, POWER_NAME, ERROR_SUCCESS},
        {"class in lower case", u"{98c5250d-c29a-4985-ae5f-afe5367e5006}\\AR6K_SD1", POWER_NAME,
         ERROR_SUCCESS},
        {"POWER_FORCE too", kWireless, POWER_NAME | POWER_FORCE, ERROR_SUCCESS},
        {"wired adapter", u"{98C5250D-C29A-4985-AE5F-AFE5367E5006}\\DM9CE1", POWER_NAME, ERROR_SUCCESS},
        {"without POWER_NAME", kWireless, 0, ERROR_INVALID_PARAMETER},
        {"another class", u"{A32942B7-920C-486B-B0E6-92A702A99B35}\\AR6K_SD1", POWER_NAME,
         ERROR_FILE_NOT_FOUND},
        {"no class", u"AR6K_SD1", POWER_NAME, ERROR_FILE_NOT_FOUND},
        {"unknown adapter", u"{98C5250D-C29A-4985-AE5F-AFE5367E5006}\\NE2000", POWER_NAME,
         ERROR_FILE_NOT_FOUND},
        {"unknown adapter as long as the last one found", u"{98C5250D-C29A-4985-AE5F-AFE5367E5006}\\AR6K_SD2",
         POWER_NAME, ERROR_FILE_NOT_FOUND},
        {"empty adapter", u"{98C5250D-C29A-4985-AE5F-AFE5367E5006}\\", POWER_NAME, ERROR_FILE_NOT_FOUND},
        {"trailing backslash", kWireless + u"\\", POWER_NAME, ERROR_FILE_NOT_FOUND},
        {"unit above 0xFF", u"{98C5250D-C29A-4985-AE5F-AFE5367E5006}\\AR6K_SD\u0141", POWER_NAME,
         ERROR_FILE_NOT_FOUND},
        {"unterminated", unterminated, POWER_NAME, ERROR_INVALID_PARAMETER},
    };
    for (const NameCase& c : cases) {
        ce::sim::Reset();
        // The unterminated case must not find a NUL right after the text.
        std::vector<WCHAR> name(c.name.begin(), c.name.end());
        if (c.name.size() < unterminated.size()) name.push_back(0);
        CEDEVICE_POWER_STATE state = PwrDeviceUnspecified;
        EXPECT_EQ(c.error, GetDevicePower(name.data(), c.flags, &state)) << c.what;
        EXPECT_EQ(c.error == ERROR_SUCCESS ? D0 : PwrDeviceUnspecified, state) << c.what;
        EXPECT_EQ(c.error, SetDevicePower(name.data(), c.flags, D3)) << c.what;
    }
}

// Each call has one null pointer and is otherwise valid, so the error can only come from that
// pointer.
TEST_F(PowerManagerTest, NullPointersAreInvalid) {
    std::u16string name = kWireless;
    CEDEVICE_POWER_STATE state;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetDevicePower(nullptr, POWER_NAME, &state));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetDevicePower(&name[0], POWER_NAME, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), SetDevicePower(nullptr, POWER_NAME, D0));
}

TEST_F(PowerManagerTest, OnlyD0ToD4CanBeSet) {
    std::u16string name = kWireless;
    struct {
        int state;
        DWORD error;
    } cases[] = {{-1, ERROR_INVALID_PARAMETER},
                 {0, ERROR_SUCCESS},
                 {1, ERROR_SUCCESS},
                 {2, ERROR_SUCCESS},
                 {3, ERROR_SUCCESS},
                 {4, ERROR_SUCCESS},
                 {5, ERROR_INVALID_PARAMETER},
                 {0x7FFFFFFF, ERROR_INVALID_PARAMETER}};
    for (const auto& c : cases) {
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, D2));
        EXPECT_EQ(c.error, SetDevicePower(&name[0], POWER_NAME, static_cast<CEDEVICE_POWER_STATE>(c.state)))
            << c.state;
        CEDEVICE_POWER_STATE now;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetDevicePower(&name[0], POWER_NAME, &now));
        EXPECT_EQ(c.error == ERROR_SUCCESS ? c.state : 2, static_cast<int>(now)) << c.state;
    }
}

TEST_F(PowerManagerTest, AnAdapterGoneAtD4CanStillBeSwitchedOn) {
    // This is a copy, so the edit below takes effect only through SetAdapters. The test takes the
    // second entry to be the adapter kWireless names and so depends on the order of the list.
    std::vector<ce::AdapterInfo> adapters = ce::sim::Adapters();
    adapters[1].listedAtD4 = false;
    ce::sim::SetAdapters(adapters);
    std::u16string name = kWireless;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), SetDevicePower(&name[0], POWER_NAME, D4));
    CEDEVICE_POWER_STATE state;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetDevicePower(&name[0], POWER_NAME, &state));
    EXPECT_EQ(D4, state);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), SetDevicePower(&name[0], POWER_NAME, D0));
}

TEST_F(PowerManagerTest, FaultsAtEitherStageAndForcedAnswers) {
    using ce::test::FaultStage;
    std::u16string name = kWireless;
    CEDEVICE_POWER_STATE state = D2;

    ce::test::FailNext("GetDevicePower", ERROR_SUCCESS, 1, FaultStage::AfterArgumentChecks);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetDevicePower(&name[0], POWER_NAME, &state));
    EXPECT_EQ(D2, state) << "a success that wrote nothing";
    ce::sim::ForceReportedPower(ce::sim::kWirelessName, 7);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetDevicePower(&name[0], POWER_NAME, &state));
    EXPECT_EQ(7, static_cast<int>(state));
    ce::sim::ForceReportedPower(ce::sim::kWirelessName, ce::sim::kNormal);
    ce::test::FailNext("GetDevicePower", ERROR_GEN_FAILURE, 1, FaultStage::AfterArgumentChecks);
    state = D2;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetDevicePower(&name[0], POWER_NAME, nullptr))
        << "the checks come first";
    EXPECT_EQ(static_cast<DWORD>(ERROR_GEN_FAILURE), GetDevicePower(&name[0], POWER_NAME, &state));
    EXPECT_EQ(D2, state);

    for (DWORD error : {DWORD(ERROR_ACCESS_DENIED), DWORD(ERROR_SUCCESS)}) {
        ce::test::FailNext("SetDevicePower", error, 1, FaultStage::AfterArgumentChecks);
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
                  SetDevicePower(&name[0], POWER_NAME, static_cast<CEDEVICE_POWER_STATE>(5)));
        EXPECT_EQ(error, SetDevicePower(&name[0], POWER_NAME, D4));
        DWORD now;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::GetPower(ce::sim::kWirelessName, &now));
        EXPECT_EQ(static_cast<DWORD>(D0), now) << error << ": the change is not made";
    }

    ce::test::FailNext("GetDevicePower", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetDevicePower(&name[0], POWER_NAME, nullptr))
        << "at entry, the fault comes first";
    ce::sim::Reset();
    ce::test::FailNext("SetDevicePower", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), SetDevicePower(&name[0], POWER_NAME, D4));
    ce::test::FailNext("GetDevicePower", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetDevicePower(&name[0], POWER_NAME, &state));
}

TEST_F(PowerManagerTest, TheTraceShowsNameFlagsAndState) {
    ce::test::ClearTracedCalls();
    std::u16string name = kWireless;
    SetDevicePower(&name[0], POWER_NAME, D4);
    std::vector<call_trace::Call> calls = call_trace::CallsOf("SetDevicePower");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(kWireless, calls[0].Text(0));
    EXPECT_EQ(static_cast<uint64_t>(POWER_NAME), calls[0].Number(1));
    EXPECT_EQ(static_cast<uint64_t>(D4), calls[0].Number(2));
    EXPECT_FALSE(calls[0].failed);
}

// What a test reads of its own calls is bounded: a program left running under the
// test controls stays the size it started at.
TEST_F(PowerManagerTest, TheTracedCallsKeepTheLatestOldestFirst) {
    std::u16string name = kWireless;
    const auto states = [] {
        std::vector<uint64_t> set;
        for (const call_trace::Call& call : call_trace::CallsOf("SetDevicePower"))
            set.push_back(call.Number(2));
        return set;
    };
    ce::test::KeepTracedCalls(3);
    const CEDEVICE_POWER_STATE set[] = {D0, D1, D2, D3, D4, D0, D1};
    for (CEDEVICE_POWER_STATE state : set) SetDevicePower(&name[0], POWER_NAME, state);
    EXPECT_EQ((std::vector<uint64_t>{D4, D0, D1}), states());
    EXPECT_EQ(3u, ce::test::TracedCalls().size());

    ce::test::ClearTracedCalls();
    SetDevicePower(&name[0], POWER_NAME, D2);
    EXPECT_EQ((std::vector<uint64_t>{D2}), states());

    ce::test::KeepTracedCalls(5);  // more room: what was kept stays, in order
    SetDevicePower(&name[0], POWER_NAME, D3);
    EXPECT_EQ((std::vector<uint64_t>{D2, D3}), states());
}

}  // namespace
