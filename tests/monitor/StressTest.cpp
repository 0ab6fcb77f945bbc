// The monitor under load: many Start/Stop cycles while the radio keeps switching,
// and a flood of notifications through one worker.
#include "RadioStateMonitor.h"
#include "TracedCalls.h"

#include "MonitorTesting.h"
#include "testing/SimControl.h"
#include "testing/CeTest.h"

#include <nuiouser.h>
#include <pm.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using monitor_testing::Deliveries;
using monitor_testing::kLongWait;
using monitor_testing::MonitorRun;
using monitor_testing::WaitForIoControls;

namespace {

using monitor_testing::kCancel;
using monitor_testing::kRequest;

typedef monitor_testing::MonitorTest MonitorStressTest;

TEST_F(MonitorStressTest, StartStopCyclesWhileTheRadioKeepsSwitching) {
    const int kCycles = 2000;
    // 64 entries for each of 2000 cycles, 128000 in all; set before the first call so that the
    // trace keeps everything the checks below count.
    const std::size_t kKept = 64 * kCycles;  // room for every call of every cycle
    ce::test::KeepTracedCalls(kKept);
    std::atomic<bool> started(false);
    std::atomic<int> callsOutsideARun(0);
    Deliveries deliveries;
    deliveries.SetHook([&](std::size_t) {
        // The flag is raised before Start and lowered after Stop has returned, so a call that
        // finds it down came outside a run.
        if (!started) ++callsOutsideARun;
    });

    std::atomic<bool> switching(true);
    std::thread switcher([&] {
        // Paced: Stop waits until every queued message is delivered.
        for (int i = 0; switching; ++i) {
            ce::sim::SetPower(ce::sim::kWirelessName, i % 2 == 0 ? D4 : D0);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    {
        // One monitor serves every cycle, so each Start also has to deal with the worker left by
        // the cycle before.
        CRadioStateMonitor monitor;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            started = true;
            monitor.Start(deliveries.Callback());
            monitor.Stop();
            started = false;
        }
    }
    switching = false;
    switcher.join();

    EXPECT_EQ(0, callsOutsideARun) << "a call after Stop had returned";
    std::size_t requests = 0;
    std::size_t cancels = 0;
    for (const call_trace::Call& call : call_trace::CallsOf("DeviceIoControl")) {
        requests += call.Number(1) == kRequest;
        cancels += call.Number(1) == kCancel;
    }
    // Strictly below the limit, so the trace never filled up; counts from a cut-off trace would
    // prove nothing.
    ASSERT_LT(ce::test::TracedCalls().size(), kKept) << "calls were lost from the trace";
    // Every request has its cancel, however soon Stop followed Start, and each cycle opened the
    // device exactly once.
    EXPECT_EQ(requests, cancels);
    EXPECT_EQ(static_cast<std::size_t>(kCycles), call_trace::CallsOf("CreateFileW").size());
}

TEST_F(MonitorStressTest, AFloodOfNotificationsIsDeliveredOnceEachInOrder) {
    const std::size_t kNotifications = 100000;
    const std::size_t kInFlight = 4096;  // keeps the queue's memory bounded
    MonitorRun monitor;
    monitor.Start();
    // Changes made before the request raise no message and would be missing from the final count.
    ASSERT_TRUE(WaitForIoControls(kRequest, 1));
    for (std::size_t i = 0; i < kNotifications; ++i) {
        // Checked every 256 changes: at i = 4352 at least 256 calls must have been made, so the
        // backlog stays near 4096 plus at most one further batch.
        if (i >= kInFlight && i % 256 == 0) {
            ASSERT_TRUE(monitor.deliveries.WaitForCount(i - kInFlight)) << "stalled at " << i;
        }
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
                  ce::sim::SetPower(ce::sim::kWirelessName, i % 2 == 0 ? D4 : D0));
    }
    monitor.Stop();

    EXPECT_EQ(0u, ce::sim::DroppedNotifications());
    std::vector<bool> states = monitor.deliveries.States();
    // One call for each of the 100000 changes and one on listening, 100001 in all.
    ASSERT_EQ(kNotifications + 1, states.size());
    EXPECT_FALSE(states[0]);  // the call on listening
    std::size_t outOfOrder = 0;
    // Shifted by one for the call on listening: change 0 is D4, so entry 1 is false, and change 1
    // is D0, so entry 2 is true. Summing the mismatches gives one failure instead of thousands.
    for (std::size_t i = 0; i < kNotifications; ++i) outOfOrder += states[i + 1] != (i % 2 == 1);
    EXPECT_EQ(0u, outOfOrder);
}

}  // namespace
