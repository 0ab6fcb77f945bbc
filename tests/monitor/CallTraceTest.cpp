// The exact argument lists of every system call the monitor makes, read back
// from the layer's call trace. Alone in its binary: the trace is switched on
// before the first call into the layer.
#include "RadioStateMonitor.h"
#include "TracedCalls.h"

#include "CallTrace.h"
#include "MonitorTesting.h"
#include "base/Trace.h"
#include "testing/CeTest.h"
#include "testing/SimControl.h"

#include <msgqueue.h>
#include <nuiouser.h>
#include <pm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using call_trace::CallMatcher;
using call_trace::ExpectCalls;
using call_trace::ReadTrace;
using call_trace::Sized;
using call_trace::TraceLine;
using monitor_testing::MonitorRun;

// The process's trace file, switched on by the first test that asks, before its
// first call into the layer; each test reads the lines written since it began.
class MonitorCallTrace : public ::testing::Test {
protected:
    // Runs once after the last test of the suite. The path is empty if no test got as far as
    // creating the file.
    static void TearDownTestSuite() {
        if (!s_path.empty()) std::remove(s_path.c_str());
    }
    void SetUp() override {
        // Only the first test creates the file; later ones go on with the same file and tell their
        // own lines apart by m_from.
        if (s_path.empty()) {
            // Has to be a writable array, since mkstemp puts the generated name in place of the
            // X's. Only the name is needed, so the descriptor is closed at once.
            char path[] = "/tmp/monitor-calls-XXXXXX";
            int fd = mkstemp(path);
            ASSERT_NE(-1, fd);
            close(fd);
            s_path = path;
            setenv("CE_TRACE", path, 1);
        }
        // Catches a call into the layer that came before setenv: the trace would then be off, and
        // every list below would fail for a reason that is hard to see.
        ASSERT_TRUE(ce::trace::Enabled()) << "the layer was called before the trace was switched on";
        m_from = TraceSince(0).size();
    }
    // The lines after the first `from`.
    static std::vector<TraceLine> TraceSince(std::size_t from) {
        std::vector<TraceLine> trace = ReadTrace(s_path);
        // The clamp keeps the start iterator within the vector when the trace has fewer than from
        // lines; the result is then empty.
        return std::vector<TraceLine>(trace.begin() + std::min(from, trace.size()), trace.end());
    }

    static inline std::string s_path;
    std::size_t m_from = 0;
};

// Takes a monitor through start, one power change and stop, then compares the calls of its two
// threads with two fixed lists.
TEST_F(MonitorCallTrace, EveryCallCarriesItsExactArguments) {
    DWORD workerThread = 0;
    // Declared outside the block, like workerThread, because the monitor and its recorded
    // deliveries are gone when the trace is compared.
    std::vector<bool> calls;
    {
        MonitorRun monitor;
        monitor.Start();
        // Waits until the worker's first DeviceIoControl shows in the trace, so the power change
        // comes after the request for notifications. The limit of 10000 one-millisecond sleeps
        // ends the wait if the worker never gets there.
        for (int i = 0; i < 10000 && call_trace::CallsOf("DeviceIoControl").empty(); ++i) Sleep(1);
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, D4));
        ASSERT_TRUE(monitor.deliveries.WaitForCount(2));
        monitor.Stop();
        // The callback runs on the worker, so the thread of the last delivery identifies the
        // worker's trace lines.
        workerThread = monitor.deliveries.Threads().back();
        calls = monitor.deliveries.States();
    }
    // Read after the block has closed, so that the calls made by stopping and destroying the
    // monitor are in the trace too.
    std::vector<TraceLine> trace = TraceSince(m_from);
    ASSERT_FALSE(trace.empty());
    // The starting thread makes the first traced call, before any worker exists, so the first line
    // carries its name.
    const std::string owner = trace.front().thread;
    char worker[16];
    std::snprintf(worker, sizeof worker, "T%u", static_cast<unsigned>(workerThread));
    ASSERT_NE(owner, worker);

    CallMatcher matcher;
    // The threads are compared separately because their lines can interleave differently from run
    // to run, while the order within one thread is fixed. In this list the thread is waited for
    // before either handle is closed, so the event still exists for as long as the worker may use
    // it.
    ExpectCalls(trace, owner,
                {"CreateEventW", "EventModify", "CreateThread", "WaitForSingleObject", "CloseHandle"},
                {
                    "CreateEventW($0, 1, 0, NULL) = $E",
                    "EventModify($E, 0x00000002) = 0x00000001",
                    "CreateThread($0, 0, $P, $P, 0x00000000, $P) = $T",
                    "EventModify($E, 0x00000003) = 0x00000001",
                    "WaitForSingleObject($T, 0xffffffff) = 0x00000000",
                    "CloseHandle($T) = 0x00000001",
                    "CloseHandle($E) = 0x00000001",
                },
                matcher);
    // The wait's result steers the worker: 0 leads to a queue read and another wait, 1 to the
    // cancel and the cleanup. Queue and driver are closed in the reverse of the order they were
    // opened. Structure sizes are filled in with sizeof, since they change with the pointer size.
    ExpectCalls(
        trace, worker,
        {"CreateFileW", "CreateMsgQueue", "DeviceIoControl", "WaitForMultipleObjects", "ReadMsgQueue",
         "CloseMsgQueue", "CloseHandle"},
        {
            "CreateFileW(\"UIO1:\", 0x80000000, 0x00000001, $0, 3, 0x00000080, $-1) = $D",
            Sized("CreateMsgQueue(NULL, %u, 0x00000001, 0, %u, 1) = $Q", sizeof(MSGQUEUEOPTIONS),
                  sizeof(NDISUIO_DEVICE_NOTIFICATION)),
            Sized("DeviceIoControl($D, 0x0012081c, $P, %u, $0, 0, 0, $0) = 0x00000001 queue=$Q types=$X",
                  sizeof(NDISUIO_REQUEST_NOTIFICATION)),
            "WaitForMultipleObjects(2, $W, 0, 0xffffffff) = 0x00000000",
            Sized("ReadMsgQueue($Q, $P, %u, %u, 0x00000000, $X) = 0x00000001",
                  sizeof(NDISUIO_DEVICE_NOTIFICATION), sizeof(NDISUIO_DEVICE_NOTIFICATION)),
            "WaitForMultipleObjects(2, $W, 0, 0xffffffff) = 0x00000001",
            // The driver closes its write end inside the cancel, whose line
            // is written when it returns.
            "CloseMsgQueue($R) = 0x00000001",
            "DeviceIoControl($D, 0x00120820, $0, 0, $0, 0, 0, $0) = 0x00000001",
            "CloseMsgQueue($Q) = 0x00000001",
            "CloseHandle($D) = 0x00000001",
        },
        matcher);
    // With 4-byte pointers the sizes are also pinned to fixed numbers. The lists above use sizeof
    // on both sides, so they alone would not notice a wrong structure layout.
    if (sizeof(void*) == 4) {
        EXPECT_EQ(20u, sizeof(MSGQUEUEOPTIONS));
        EXPECT_EQ(8u, sizeof(NDISUIO_REQUEST_NOTIFICATION));
        EXPECT_EQ(532u, sizeof(NDISUIO_DEVICE_NOTIFICATION));
    }
    // Compares the full list after Stop, so a third delivery fails as surely as a wrong state.
    EXPECT_EQ(std::vector<bool>({false, false}), calls);
}

// A worker that cannot open the driver, or make its queue, makes and sends nothing
// after the failure: it closes what the failed call returned (the holder never
// tests it) and ends, without a call of the callback.
TEST_F(MonitorCallTrace, AWorkerStopsAtTheFirstFailedOpen) {
    struct Case {
        const char* fault;
        DWORD error;
        // The complete list of the worker's calls up to its end, so anything it does beyond the
        // failure and the closing shows up as a difference.
        std::vector<std::string> worker;
    };
    // The text stops before the result, which each row adds: "$-1 err=0x00000002" where the open
    // itself fails, "$D" where it succeeds and the queue fails next.
    const std::string open = "CreateFileW(\"UIO1:\", 0x80000000, 0x00000001, $0, 3, 0x00000080, $-1) = ";
    const std::string queue =
        Sized("CreateMsgQueue(NULL, %u, 0x00000001, 0, %u, 1) = ", sizeof(MSGQUEUEOPTIONS),
              sizeof(NDISUIO_DEVICE_NOTIFICATION));
    const Case kCases[] = {
        {"CreateFileW",
         ERROR_FILE_NOT_FOUND,
         {open + "$-1 err=0x00000002", "CloseHandle($-1) = 0x00000000 err=0x00000006"}},
        {"CreateMsgQueue",
         ERROR_OUTOFMEMORY,
         {open + "$D", queue + "$0 err=0x0000000e", "CloseMsgQueue($0) = 0x00000000 err=0x00000006",
          "CloseHandle($D) = 0x00000001"}},
    };
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.fault);
        // Taken for each row, as m_from would let the second row see the first row's worker as
        // well.
        const std::size_t from = TraceSince(0).size();
        std::vector<bool> calls;
        {
            MonitorRun monitor;
            // Armed before Start, so the fault is waiting when the new thread makes its first
            // call.
            ce::test::FailNext(test.fault, test.error);
            monitor.Start();
            // Stop comes before ClearFaults: it waits for the worker to end, so the fault cannot
            // be taken away before the worker has reached it.
            monitor.Stop();
            ce::test::ClearFaults();
            calls = monitor.deliveries.States();
        }
        std::vector<TraceLine> trace = TraceSince(from);
        char owner[16];
        // With no delivery to name the worker, it has to be found in the trace: it is the first
        // thread other than this one that calls CreateFileW.
        std::snprintf(owner, sizeof owner, "T%u", static_cast<unsigned>(GetCurrentThreadId()));
        std::string worker;
        for (const TraceLine& line : trace)
            if (worker.empty() && line.thread != owner && line.call.rfind("CreateFileW(", 0) == 0)
                worker = line.thread;
        ASSERT_FALSE(worker.empty()) << "no worker opened the driver";

        CallMatcher matcher;
        // The names include calls that must not happen here, such as DeviceIoControl and
        // ReadMsgQueue; left out, such a call could go unnoticed.
        ExpectCalls(trace, worker,
                    {"CreateFileW", "CreateMsgQueue", "DeviceIoControl", "WaitForMultipleObjects",
                     "ReadMsgQueue", "CloseMsgQueue", "CloseHandle"},
                    test.worker, matcher);
        EXPECT_TRUE(calls.empty());
    }
}

}  // namespace
