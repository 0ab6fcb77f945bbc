// CWiFiRadio's power operations on the sim device: what IsEnabled reports, what
// Enable and Disable ask the Power Manager, and when a search runs.
#include "CleanDevice.h"
#include "TracedCalls.h"
#include "RadioTesting.h"
#include "WiFiRadio.h"

#include "testing/CeTest.h"

#include <iphlpapi.h>
#include <pm.h>

#include <gtest/gtest.h>

using namespace radio_testing;

namespace {

class PowerTest : public support::CleanDeviceTest {
protected:
    static DWORD WirelessPower() {
        // 99 is no power state, so a failed read cannot pass for D0, which is 0.
        DWORD state = 99;
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::GetPower(ce::sim::kWirelessName, &state));
        return state;
    }
};

TEST_F(PowerTest, EveryStateButD4IsOn) {
    const bool expected[] = {true, true, true, true, false};
    // The states D0 to D4 are the numbers 0 to 4 and index the expected array directly.
    for (DWORD state = D0; state <= D4; ++state) {
        ce::sim::Reset();
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, state));
        // A new radio has no stored name, so IsEnabled searches first. At D4 the search still
        // finds the adapter, since a probe result of 31 qualifies, and then a single power query
        // decides.
        CWiFiRadio radio;
        EXPECT_EQ(expected[state], radio.IsEnabled()) << "D" << state;
        std::vector<call_trace::Call> calls = call_trace::CallsOf("GetDevicePower");
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(PowerName(ce::sim::kWirelessName), calls[0].Text(0)) << "class, one backslash, name";
        EXPECT_EQ(static_cast<DWORD>(POWER_NAME), calls[0].Number(1));
    }
}

TEST_F(PowerTest, WhatThePowerManagerAnswersDecides) {
    // In the second row the call reports success but writes nothing, so the radio reads its own
    // starting value, D4, and says off. A value of 7 is not D4 and therefore counts as on.
    struct {
        const char* what;
        DWORD result;    // GetDevicePower's result after its checks, or kNormal
        DWORD reported;  // the state the device reports, or kNormal
        bool on;
    } cases[] = {
        {"a value beyond D4 counts as on", ce::sim::kNormal, 7, true},
        {"success without an answer reads the preset D4", ERROR_SUCCESS, ce::sim::kNormal, false},
        {"unknown device", ERROR_FILE_NOT_FOUND, ce::sim::kNormal, false},
        {"any failure", ERROR_GEN_FAILURE, ce::sim::kNormal, false},
    };
    for (const auto& c : cases) {
        ce::sim::Reset();
        CWiFiRadio radio;
        // The name is stored before the fault is set, so IsEnabled goes straight to the power
        // query that the case is about.
        ASSERT_TRUE(radio.FindAdapter());
        if (c.result != ce::sim::kNormal)
            ce::test::FailNext("GetDevicePower", c.result, 1, ce::test::FaultStage::AfterArgumentChecks);
        ce::sim::ForceReportedPower(ce::sim::kWirelessName, c.reported);
        EXPECT_EQ(c.on, radio.IsEnabled()) << c.what;
        ce::test::ClearFaults();
    }
}

TEST_F(PowerTest, EnableAndDisableAlwaysAskEvenForTheStateInForce) {
    struct {
        DWORD from;
        bool enable;
        DWORD asked;
    } cases[] = {{D0, true, D0},  {D4, true, D0},  {D2, true, D0},
                 {D0, false, D4}, {D4, false, D4}, {D2, false, D4}};
    for (const auto& c : cases) {
        ce::sim::Reset();
        ce::sim::SetPower(ce::sim::kWirelessName, c.from);
        ce::test::ClearTracedCalls();
        // Made anew for each row, so Enable or Disable has to find the adapter by itself before it
        // can ask for the change.
        CWiFiRadio radio;
        if (c.enable)
            radio.Enable();
        else
            radio.Disable();
        std::vector<call_trace::Call> calls = call_trace::CallsOf("SetDevicePower");
        ASSERT_EQ(1u, calls.size()) << c.from << " " << c.enable;
        EXPECT_EQ(PowerName(ce::sim::kWirelessName), calls[0].Text(0));
        EXPECT_EQ(static_cast<DWORD>(POWER_NAME), calls[0].Number(1));
        EXPECT_EQ(c.asked, calls[0].Number(2));
        // The request in the trace and the state the device ends in are checked separately. A row
        // such as D0 with Enable shows no change of state, so there only the trace proves that the
        // call was made.
        EXPECT_EQ(c.asked, WirelessPower());
    }
}

TEST_F(PowerTest, ARefusedChangeShowsOnlyAsTheStateStaying) {
    CWiFiRadio radio;
    ASSERT_TRUE(radio.IsEnabled());
    ce::test::FailNext("SetDevicePower", ERROR_ACCESS_DENIED, 1, ce::test::FaultStage::AfterArgumentChecks);
    radio.Disable();
    EXPECT_EQ(1u, call_trace::CallsOf("SetDevicePower").size());
    // Disable gives no result, so asking again is how a caller learns of the refusal. The fault
    // covered one call and the device is still on.
    EXPECT_TRUE(radio.IsEnabled());
}

TEST_F(PowerTest, WithoutAQualifyingAdapterEveryCallSearchesAgainUntilOneIsListed) {
    ce::sim::SetAdapters({Wired("E1")});
    CWiFiRadio radio;
    EXPECT_FALSE(radio.IsEnabled());
    // A button press: IsEnabled, then Enable.
    ce::test::ClearTracedCalls();
    EXPECT_FALSE(radio.IsEnabled());
    radio.Enable();
    // One search for IsEnabled and one for Enable, since a failed search stores nothing to reuse.
    EXPECT_EQ(2u, Searches());
    EXPECT_TRUE(call_trace::CallsOf("GetDevicePower").empty());
    EXPECT_TRUE(call_trace::CallsOf("SetDevicePower").empty());

    ce::sim::Reset();
    EXPECT_TRUE(radio.IsEnabled()) << "the first call with a qualifying adapter finds it";
    radio.Disable();
    EXPECT_FALSE(radio.IsEnabled());
    // Three calls but one search: the first stored the name and the other two used it.
    EXPECT_EQ(1u, Searches());
}

TEST_F(PowerTest, AStoredNameIsUsedAfterTheAdapterLeavesTheList) {
    std::vector<ce::AdapterInfo> adapters = ce::sim::Adapters();
    // Entry 1 is the wireless adapter, as the default device lists the wired one first. From here
    // on it drops out of the list while at D4.
    adapters[1].listedAtD4 = false;
    ce::sim::SetAdapters(adapters);
    CWiFiRadio radio;
    ASSERT_TRUE(radio.IsEnabled());
    radio.Disable();
    ULONG size = 0;
    // Asking with no buffer returns the size needed, and one record means only the wired adapter
    // is left.
    GetAdaptersInfo(nullptr, &size);
    ASSERT_EQ(sizeof(IP_ADAPTER_INFO), size) << "the wireless adapter is no longer listed";
    ce::test::ClearTracedCalls();
    EXPECT_FALSE(radio.IsEnabled());
    radio.Enable();
    // A search here would find only the wired adapter, and Enable could never switch the radio
    // back on. The stored name is what makes that possible.
    EXPECT_EQ(0u, Searches());
    EXPECT_EQ(static_cast<DWORD>(D0), WirelessPower());
    EXPECT_TRUE(radio.IsEnabled());
}

}  // namespace
