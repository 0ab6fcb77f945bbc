// The radio state monitor on the simulated device: what reaches the callback, on
// which thread, and how the worker opens, listens, fails and cleans up.
#include "RadioStateMonitor.h"
#include "TracedCalls.h"

#include "MonitorTesting.h"
#include "RequestHook.h"
#include "testing/SimControl.h"
#include "testing/CeTest.h"

#include <msgqueue.h>
#include <nuiouser.h>
#include <pm.h>

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <string>
#include <thread>
#include <vector>

using monitor_testing::Deliveries;
using monitor_testing::IoControlCodes;
using monitor_testing::kLongWait;
using monitor_testing::MonitorRun;
using monitor_testing::ScriptedUio;
using monitor_testing::WaitForIoControls;

namespace {

using monitor_testing::kCancel;
using monitor_testing::kRequest;

typedef monitor_testing::MonitorTest RadioStateMonitorTest;

// What one change or message should add to the record: no call, a call with false, or a call with
// true.
enum Expect { kNothing, kOff, kOn };

TEST_F(RadioStateMonitorTest, EveryAdapterPowerEventGivesOneCallOnTheWorkerThread) {
    struct Change {
        const char* adapter;
        DWORD state;
        Expect expect;
    };
    // Only a move into or out of D4 counts. With the call on listening, the rows give false,
    // false, true, false, true, false, true: seven calls for seven rows, because the D3 row adds
    // none.
    const Change kChanges[] = {
        {ce::sim::kWirelessName, D4, kOff},     {ce::sim::kWirelessName, D0, kOn},
        {ce::sim::kWirelessName, D3, kNothing},  // still on: no event
        {ce::sim::kWirelessName, D4, kOff},     {ce::sim::kWirelessName, D2, kOn},
        {ce::sim::kWiredName, D4, kOff},  // no filtering by adapter
        {ce::sim::kWiredName, D0, kOn},
    };
    MonitorRun monitor;
    monitor.Start();
    // A change made before the request raises no message, so the first row must not run until the
    // request is in the trace.
    ASSERT_TRUE(WaitForIoControls(kRequest, 1));

    std::vector<bool> expected = {false};  // the call on listening
    for (const Change& change : kChanges) {
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(change.adapter, change.state));
        if (change.expect != kNothing) {
            expected.push_back(change.expect == kOn);
            // Waiting after each row ties a missing call to the row that caused it. The D3 row has
            // nothing to wait for; a stray call from it shows up in the final comparison.
            ASSERT_TRUE(monitor.deliveries.WaitForCount(expected.size()))
                << change.adapter << " D" << change.state;
        }
    }
    monitor.Stop();

    EXPECT_EQ(expected, monitor.deliveries.States());
    std::vector<DWORD> threads = monitor.deliveries.Threads();
    ASSERT_EQ(expected.size(), threads.size());
    for (DWORD thread : threads) {
        // Two claims: the calls do not run on the thread that called Start, and they all run on
        // one and the same thread.
        EXPECT_NE(GetCurrentThreadId(), thread);
        EXPECT_EQ(threads[0], thread);
    }
}

TEST_F(RadioStateMonitorTest, SetDevicePowerOnAnotherThreadReachesTheCallbackOnTheWorker) {
    MonitorRun monitor;
    monitor.Start();
    ASSERT_TRUE(WaitForIoControls(kRequest, 1));

    DWORD switcher = 0;
    // Seeded with a value other than ERROR_SUCCESS, so a result that was never written cannot
    // pass.
    DWORD results[2] = {0xdeadbeef, 0xdeadbeef};
    std::thread([&] {
        switcher = GetCurrentThreadId();
        // A writable array, because SetDevicePower takes its device as a non-const pointer;
        // POWER_NAME tells it that the pointer is a name.
        WCHAR name[] = PMCLASS_NDIS_MINIPORT TEXT("\\AR6K_SD1");
        results[0] = SetDevicePower(name, POWER_NAME, D4);
        results[1] = SetDevicePower(name, POWER_NAME, D0);
    }).join();
    // Three calls: the one on listening, then D4 and D0. The join above has finished the writes to
    // switcher and results, so they can be read here without a lock.
    ASSERT_TRUE(monitor.deliveries.WaitForCount(3));
    monitor.Stop();

    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), results[0]);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), results[1]);
    EXPECT_EQ(std::vector<bool>({false, false, true}), monitor.deliveries.States());
    for (DWORD thread : monitor.deliveries.Threads()) {
        EXPECT_NE(GetCurrentThreadId(), thread);
        EXPECT_NE(switcher, thread);
    }
}

// A change made before the request raises no message; the call that follows the
// request tells the owner to read the state again.
TEST_F(RadioStateMonitorTest, OneCallOnceListeningStopCallsNothingAndOnlyTheRequestAndTheCancelAreSent) {
    std::vector<DWORD> sentAtTheCall;
    // Had this change reached the callback as a message, the record would hold a second false; the
    // single entry checked below shows that it did not.
    support::RequestHook switchFirst([] { ce::sim::SetPower(ce::sim::kWirelessName, D4); });
    MonitorRun monitor;
    // Runs inside the callback on the worker, so it captures the control codes sent up to that
    // moment. It is read only after Stop, because WaitForCount may return before the hook has
    // finished.
    monitor.deliveries.SetHook([&](std::size_t) { sentAtTheCall = IoControlCodes(); });
    monitor.Start();
    ASSERT_TRUE(monitor.deliveries.WaitForCount(1));
    monitor.Stop();

    EXPECT_EQ(std::vector<bool>({false}), monitor.deliveries.States());
    EXPECT_EQ(std::vector<DWORD>({kRequest}), sentAtTheCall) << "called before the request was sent";
    std::vector<call_trace::Call> opens = call_trace::CallsOf("CreateFileW");
    ASSERT_EQ(1u, opens.size());
    // Argument 1 is the access, GENERIC_READ, and argument 2 the share mode, FILE_SHARE_READ.
    EXPECT_EQ(0x80000000u, opens[0].Number(1));
    EXPECT_EQ(1u, opens[0].Number(2));

    std::vector<call_trace::Call> controls = call_trace::CallsOf("DeviceIoControl");
    ASSERT_EQ(2u, controls.size());
    EXPECT_EQ(kRequest, controls[0].Number(1));
    EXPECT_EQ(sizeof(NDISUIO_REQUEST_NOTIFICATION), controls[0].Number(3));
    // With 32-bit pointers the request is a 4-byte handle and a 4-byte type mask, 8 bytes in all;
    // wider handles make it larger.
    if (sizeof(void*) == 4) {
        EXPECT_EQ(8u, controls[0].Number(3));
    }
    EXPECT_EQ(0u, controls[0].Number(5));
    EXPECT_FALSE(controls[0].failed);
    EXPECT_EQ(kCancel, controls[1].Number(1));
    // The cancel carries no data: arguments 3 and 5, the input and output sizes, are both 0.
    EXPECT_EQ(0u, controls[1].Number(3));
    EXPECT_EQ(0u, controls[1].Number(5));
}

TEST_F(RadioStateMonitorTest, StopWithoutStartAndStopTwiceReturnAtOnce) {
    MonitorRun monitor;
    // MonitorRun::Stop passes each call on even when nothing runs, so the monitor itself meets
    // both the early and the repeated stops.
    monitor.Stop();
    monitor.Stop();
    monitor.Start();
    ASSERT_TRUE(WaitForIoControls(kRequest, 1));
    // The first Stop left the event set; Start must have reset it, or the worker
    // would have ended straight after its request.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, D4));
    ASSERT_TRUE(monitor.deliveries.WaitForCount(2));
    monitor.Stop();
    monitor.Stop();

    EXPECT_EQ(std::vector<bool>({false, false}), monitor.deliveries.States());
    // Four stops and one start leave a single request and a single cancel.
    EXPECT_EQ(std::vector<DWORD>({kRequest, kCancel}), IoControlCodes());
}

// A test whose assertion fails while the worker listens.
void FailWhileListening() {
    MonitorRun monitor;
    monitor.Start();
    ASSERT_TRUE(WaitForIoControls(kRequest, 1));
    // FAIL returns from this function without a Stop, which leaves stopping the worker to the
    // destructor of the run.
    FAIL() << "failed while listening";
}

TEST_F(RadioStateMonitorTest, AFailedAssertionStopsTheRunBeforeItsRecordGoes) {
    const std::size_t before = ce::test::LiveHandleCount();
    // The macro cannot use local variables of the test, so the failing body is a function of its
    // own.
    EXPECT_FATAL_FAILURE(FailWhileListening(), "failed while listening");
    EXPECT_EQ(std::vector<DWORD>({kRequest, kCancel}), IoControlCodes()) << "the worker was not stopped";
    // The run is destroyed by now, so even the handle of its ended worker must be closed.
    EXPECT_EQ(before, ce::test::LiveHandleCount());
    // A stopped run's worker is gone: this change reaches no callback.
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, D4));
}

TEST_F(RadioStateMonitorTest, StartAfterStopReleasesTheEndedWorkerAndListensAgain) {
    // Declared before the monitor and so destroyed after it: a run that is cut short stops its
    // worker while this record still exists.
    Deliveries second;
    MonitorRun monitor;
    // Taken after construction, so whatever the constructor opened is already counted and the one
    // extra handle below is the worker's.
    const std::size_t idle = ce::test::LiveHandleCount();
    monitor.Start();
    ASSERT_TRUE(WaitForIoControls(kRequest, 1));
    monitor.Stop();
    EXPECT_EQ(idle + 1, ce::test::LiveHandleCount()) << "the ended worker's handle is kept";

    monitor.Start(second.Callback());
    // The first run's request is still in the trace, so the second run's is number 2.
    ASSERT_TRUE(WaitForIoControls(kRequest, 2));
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, D4));
    ASSERT_TRUE(second.WaitForCount(2));
    monitor.Stop();

    EXPECT_EQ(idle + 1, ce::test::LiveHandleCount()) << "only the latest worker's handle is kept";
    EXPECT_EQ(std::vector<bool>({false}), monitor.deliveries.States()) << "an earlier callback is dropped";
    EXPECT_EQ(std::vector<bool>({false, false}), second.States());
}

TEST_F(RadioStateMonitorTest, AWorkerThatCannotListenEndsAndStopReturns) {
    struct Case {
        const char* fault;
        DWORD error;
        bool beforeConstruction;  // the stop event is made by the constructor
        // The codes the trace should hold for the row, including the cancel that the worker sends
        // when it gives up.
        std::vector<DWORD> controls;
        std::vector<bool> calls;  // a worker that sent its request calls once
    };
    // The first three faults strike before the request, so nothing is sent and nothing is called.
    // The last two let the request through: the worker makes its one call, then cannot wait, and
    // cancels.
    const Case kCases[] = {
        {"CreateThread", ERROR_NOT_ENOUGH_MEMORY, false, {}, {}},
        {"CreateFileW", ERROR_FILE_NOT_FOUND, false, {}, {}},
        {"CreateMsgQueue", ERROR_OUTOFMEMORY, false, {}, {}},
        {"WaitForMultipleObjects", ERROR_INVALID_PARAMETER, false, {kRequest, kCancel}, {false}},
        {"CreateEventW", ERROR_NOT_ENOUGH_MEMORY, true, {kRequest, kCancel}, {false}},
    };
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.fault);
        // Each row compares the whole trace and the handle count, so it has to begin from a fresh
        // device.
        ce::sim::Reset();
        const std::size_t before = ce::test::LiveHandleCount();
        std::vector<bool> calls;
        {
            if (test.beforeConstruction) ce::test::FailNext(test.fault, test.error);
            MonitorRun monitor;
            // Armed only after construction, so the fault is left for Start and the worker to
            // meet.
            if (!test.beforeConstruction) ce::test::FailNext(test.fault, test.error);
            monitor.Start();
            // When the worker got as far as its request, it also cancels it on its own.
            if (!test.controls.empty()) {
                // Seen before Stop is called, the cancel proves that the worker ended by itself
                // and was not told to.
                ASSERT_TRUE(WaitForIoControls(kCancel, 1));
            }
            // No worker listens any more, so this change must add no call: the last two rows stay
            // at {false}, not {false, false}.
            ce::sim::SetPower(ce::sim::kWirelessName, D4);
            monitor.Stop();
            // A fault that was never reached would otherwise strike during tear-down or in the
            // next row.
            ce::test::ClearFaults();
            // Copied out because the record goes with the run at the end of this block; the
            // handles are counted after that.
            calls = monitor.deliveries.States();
        }
        EXPECT_EQ(test.controls, IoControlCodes());
        EXPECT_EQ(test.calls, calls);
        EXPECT_EQ(before, ce::test::LiveHandleCount());
        ce::sim::SetPower(ce::sim::kWirelessName, D0);
    }
}

TEST_F(RadioStateMonitorTest, AFailedOrEmptyReadCallsNothingAndTheWorkerKeepsListening) {
    struct Case {
        const char* what;
        void (*arm)();
    };
    const Case kCases[] = {
        {"a failed read", [] { ce::test::FailNext("ReadMsgQueue", ERROR_INSUFFICIENT_BUFFER); }},
        {"a read of 0 bytes",
         [] {
             ce::test::FailNext("ReadMsgQueue", ERROR_SUCCESS, 1, ce::test::FaultStage::AfterArgumentChecks);
         }},
    };
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.what);
        ce::sim::Reset();
        MonitorRun monitor;
        monitor.Start();
        ASSERT_TRUE(WaitForIoControls(kRequest, 1));
        // Turns the radio off first, so that the D0 below is a real change and raises a message.
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, D4));
        ASSERT_TRUE(monitor.deliveries.WaitForCount(2));

        // Armed after the first change was delivered, so the fault cannot hit the read of that
        // message.
        test.arm();
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, D0));
        // The third call is the D0 message itself. A call made for the failed or empty read would
        // add an entry and break the three-item comparison.
        ASSERT_TRUE(monitor.deliveries.WaitForCount(3));
        monitor.Stop();

        // The read left the message in the queue; the next one delivered it.
        EXPECT_EQ(std::vector<bool>({false, false, true}), monitor.deliveries.States());
    }
}

TEST_F(RadioStateMonitorTest, MessagesWaitingWhenStopIsCalledAreDeliveredBeforeItReturns) {
    const std::size_t kQueued = 50;
    HANDLE inCallback = CreateEventW(NULL, TRUE, FALSE, NULL);
    HANDLE release = CreateEventW(NULL, TRUE, FALSE, NULL);
    MonitorRun monitor;
    monitor.deliveries.SetHook([&](std::size_t index) {
        // Only the call on listening is held; later calls pass straight through. The events are
        // manual-reset, so a signal given before the wait is not lost.
        if (index == 0) {
            SetEvent(inCallback);
            WaitForSingleObject(release, INFINITE);
        }
    });
    // Starts the radio off, so that the first queued D0 is a change. From a radio already on, it
    // would raise nothing and only 49 messages would wait.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, D4));
    monitor.Start();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(inCallback, kLongWait));
    // The worker is held in its first call, once it listens, while these wait in the queue.
    for (std::size_t i = 0; i < kQueued; ++i) ce::sim::SetPower(ce::sim::kWirelessName, i % 2 == 0 ? D0 : D4);

    std::size_t deliveredAtStop = 0;
    HANDLE stopping = CreateEventW(NULL, TRUE, FALSE, NULL);
    std::thread stopper([&] {
        // Signalled just before Stop, so it proves only that the thread has got this far; the
        // short sleep below gives Stop time to begin.
        SetEvent(stopping);
        monitor.Stop();
        // Counted straight after Stop returns, so a message delivered any later would be missing.
        // The join makes the value readable on the test's thread.
        deliveredAtStop = monitor.deliveries.Count();
    });
    WaitForSingleObject(stopping, kLongWait);
    Sleep(50);  // lets Stop set the event while the worker is still held
    SetEvent(release);
    stopper.join();

    EXPECT_EQ(kQueued + 1, deliveredAtStop);
    std::vector<bool> states = monitor.deliveries.States();
    ASSERT_EQ(kQueued + 1, states.size());
    // Entry 0 is the call on listening, false. Entry 1 comes from the first D0 and is true, entry
    // 2 from D4 is false, so odd entries are on.
    for (std::size_t i = 0; i < states.size(); ++i) EXPECT_EQ(i % 2 == 1, states[i]) << "message " << i;
    CloseHandle(stopping);
    CloseHandle(inCallback);
    CloseHandle(release);
}

// The type is compared as a whole and not by bit: 0x600, 0x201 and 0x10200 all contain the bit
// 0x200 and still mean off. The short rows follow full ones on purpose. After a full 0x200, one
// byte 00 over old contents would still read 0x200 and give on. After 0x10200, the bytes 00 02
// over old contents would read 0x10200 and give off.
TEST_F(RadioStateMonitorTest, OnlyAPowerUpMeansOnWhateverTheRestOfTheMessage) {
    struct Message {
        DWORD type;
        DWORD size;
        Expect expect;
    };
    const DWORD kFull = sizeof(NDISUIO_DEVICE_NOTIFICATION);
    const Message kMessages[] = {
        {NDISUIO_NOTIFICATION_DEVICE_POWER_UP, kFull, kOn},
        {NDISUIO_NOTIFICATION_DEVICE_POWER_DOWN, kFull, kOff},
        {0, kFull, kOff},
        {NDISUIO_NOTIFICATION_BIND, kFull, kOff},
        {NDISUIO_NOTIFICATION_ADAPTER_ARRIVAL, kFull, kOff},
        {0x600, kFull, kOff},
        {0x201, kFull, kOff},
        {0x20000, kFull, kOff},
        {0xFFFFFFFF, kFull, kOff},
        {0x200, 4, kOn},  // only the first word is read
        // Each read starts from a cleared buffer: what a short message leaves out is 0.
        {0x200, kFull, kOn},
        {0x00, 1, kOff},
        {0x10200, kFull, kOff},
        {0x200, 2, kOn},
        {0x400, 2, kOff},
        {0x200, kFull + 1, kNothing},  // larger than the queue takes: not written
    };
    // Declared before the run, so the scripted driver stays registered until the monitor has been
    // stopped and destroyed.
    ScriptedUio uio;
    MonitorRun monitor;
    monitor.Start();
    // The write end exists only once the request has been taken; the writes below need it.
    ASSERT_TRUE(uio.WaitForRequest());

    std::vector<bool> expected = {false};  // the call on listening
    for (const Message& message : kMessages) {
        BOOL written = uio.Write(message.type, message.size);
        // The last row is one byte over the limit, so its write must fail; every other row must be
        // accepted.
        EXPECT_EQ(message.size <= kFull, written != FALSE)
            << "type " << message.type << " size " << message.size;
        if (message.expect != kNothing) expected.push_back(message.expect == kOn);
    }
    // No wait per message is needed, because Stop returns only after the queued messages are
    // delivered. The record then has 16 entries: the call on listening and 15 accepted rows.
    monitor.Stop();

    EXPECT_EQ(expected, monitor.deliveries.States());
}

TEST_F(RadioStateMonitorTest, TheRequestNamesTheQueueAndBothTypesAndCleanUpRunsInReverse) {
    ScriptedUio uio;
    MonitorRun monitor;
    {
        monitor.Start();
        ASSERT_TRUE(uio.WaitForRequest());
        // 0x600 is 0x200 for power up plus 0x400 for power down, and nothing else is asked for.
        EXPECT_EQ(0x600u, uio.RequestedTypes());
        ASSERT_NE(static_cast<HANDLE>(NULL), uio.QueueWriter()) << "the request names a queue's read end";
        MSGQUEUEINFO info = {};
        info.dwSize = sizeof info;
        // Asked through the write end, the information describes the queue that the monitor
        // created.
        ASSERT_TRUE(GetMsgQueueInfo(uio.QueueWriter(), &info));
        EXPECT_EQ(static_cast<DWORD>(MSGQUEUE_NOPRECOMMIT), info.dwFlags);
        // 0 means no limit on the number of messages, so a burst of changes is not cut off by a
        // count.
        EXPECT_EQ(0u, info.dwMaxMessages);
        EXPECT_EQ(sizeof(NDISUIO_DEVICE_NOTIFICATION), info.cbMaxMessage);
        // Stops before the log is read, since the cancel and the close are logged only as the
        // worker ends.
        monitor.Stop();
    }

    char request[96];
    // The size depends on the pointer width, so the line is built here; with 32-bit handles it
    // reads in=buffer/8.
    snprintf(request, sizeof request, "ioctl 0x0012081C in=buffer/%u out=null/0",
             static_cast<unsigned>(sizeof(NDISUIO_REQUEST_NOTIFICATION)));
    // The order is the point: the cancel goes out while the device is open, and the queue's read
    // end is closed before the device, which the scripted Close detects from the stale handle.
    const std::vector<std::string> expected = {
        "open 1 access=0x80000000 share=0x1",
        request,
        "ioctl 0x00120820 in=null/0 out=null/0",
        "close, queue closed",
    };
    EXPECT_EQ(expected, uio.Log());
    EXPECT_EQ(std::vector<bool>({false}), monitor.deliveries.States());
}

// Runs a monitor whose callback is empty against the scripted driver, which
// reports on stderr as it is reached: the worker's first call, once it listens,
// meets the empty callback.
void RunWithAnEmptyCallback() {
    ScriptedUio uio;
    uio.EchoToStderr();
    CRadioStateMonitor monitor;
    monitor.Start(RadioStateCallback());
    if (uio.WaitForRequest())
        uio.Write(NDISUIO_NOTIFICATION_DEVICE_POWER_UP, sizeof(NDISUIO_DEVICE_NOTIFICATION));
    // Keeps this thread waiting for the worker while the error ends the process; a normal return
    // from here would fail the death test.
    monitor.Stop();
}

TEST_F(RadioStateMonitorTest, AnEmptyCallbackEndsTheProcessWithBoostsError) {
    // Makes the child run the test binary afresh up to this statement instead of continuing from a
    // fork, which matters in a process that has had other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(RunWithAnEmptyCallback(), "call to empty boost::function");
}

// The error passes uncaught through Run; the cancel and the closes run as it
// passes, before the platform ends the process. That needs a layer whose
// threads unwind an escaping exception before ending the process, as CE does.
TEST_F(RadioStateMonitorTest, AnEmptyCallbackEndsTheProcessAfterTheWorkerHasCleanedUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern fixes the order on stderr: the cancel, then the close with the queue already
    // closed, then the error text.
    EXPECT_DEATH(RunWithAnEmptyCallback(),
                 "uio: ioctl 0x00120820.*uio: close, queue closed.*call to empty boost::function");
}

}  // namespace
