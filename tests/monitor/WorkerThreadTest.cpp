// The worker thread launcher: who owns the callable's copy, where it is called
// and destroyed, and what Wait reports.
#include "CleanDevice.h"
#include "WorkerThread.h"

#include "testing/CeTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// Set by a test and cleared by the nothrow operator new below. It is atomic because allocations
// may come from a worker thread as well as from the test's own.
std::atomic<bool> g_failNextNothrowNew(false);

}  // namespace

// Lets a test make the next nothrow allocation fail.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The exchange reads and clears the flag in one step, so one arming fails exactly one
    // allocation even if two threads allocate at once.
    if (g_failNextNothrowNew.exchange(false)) return nullptr;
    try {
        // Memory comes from the ordinary operator new, so the ordinary operator delete matches it.
        // The catch turns an exception into null, since one leaving a noexcept function would end
        // the process.
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// What happened to the copies of a Probe, and on which thread.
class Record {
public:
    // Both events are manual-reset and start unset. Once set they stay set, so a gate opened
    // before the worker reaches it still lets it through. The caller is whichever thread builds
    // the record, here the one running the test.
    Record()
        : m_caller(GetCurrentThreadId()), m_gate(CreateEventW(NULL, TRUE, FALSE, NULL)),
          m_finished(CreateEventW(NULL, TRUE, FALSE, NULL)) {}

    ~Record() {
        CloseHandle(m_gate);
        CloseHandle(m_finished);
    }

    void Note(const char* what) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back(std::string(what) + (GetCurrentThreadId() == m_caller ? " on caller" : " on worker"));
    }

    // Hands out a copy taken under the lock, because the worker may still be adding entries while
    // the test compares.
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log;
    }

    void Open() { SetEvent(m_gate); }
    void WaitAtGate() { WaitForSingleObject(m_gate, INFINITE); }
    void Finish() { SetEvent(m_finished); }
    bool Finished(DWORD timeout) { return WaitForSingleObject(m_finished, timeout) == WAIT_OBJECT_0; }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_log;
    DWORD m_caller;
    HANDLE m_gate;
    HANDLE m_finished;
};

// A callable that waits at its record's gate when called. Only copies are noted,
// so the log shows what the launcher did with the copy it made.
class Probe {
public:
    explicit Probe(Record* record) : m_record(record), m_isCopy(false) {}
    Probe(const Probe& other) : m_record(other.m_record), m_isCopy(true) {}
    ~Probe() {
        if (m_isCopy) {
            // The note comes before Finish, so a test that has seen Finished return true also
            // finds the destroy entry in the log.
            m_record->Note("destroy");
            m_record->Finish();
        }
    }

    void operator()() const {
        // Waiting before noting keeps the log empty for as long as the gate is closed, even though
        // the worker is already inside the call.
        m_record->WaitAtGate();
        m_record->Note("call");
    }

private:
    Probe& operator=(const Probe&);

    Record* m_record;
    bool m_isCopy;
};

// Milliseconds. Waits that depend on the worker are bounded by it, so a hang fails the test.
const DWORD kLongWait = 10000;

class WorkerThreadTest : public support::CleanDeviceTest {
protected:
    Record m_record;
};

TEST_F(WorkerThreadTest, FailedCreateThreadDestroysTheCopyUncalledBeforeReturning) {
    Probe probe(&m_record);
    // The gate is opened in advance so that a call made by mistake on this thread would show in
    // the log and not block forever.
    m_record.Open();
    ce::test::FailNext("CreateThread", ERROR_NOT_ENOUGH_MEMORY);

    EXPECT_EQ(NULL, CreateWorkerThread(probe));

    EXPECT_EQ(std::vector<std::string>({"destroy on caller"}), m_record.Log());
    EXPECT_EQ(m_handlesAtStart, ce::test::LiveHandleCount());
}

TEST_F(WorkerThreadTest, WithoutAThreadWaitFailsAtOnce) {
    Probe probe(&m_record);
    ce::test::FailNext("CreateThread", ERROR_NOT_ENOUGH_MEMORY);

    CWorkerThread thread(probe);

    EXPECT_EQ(std::vector<std::string>({"destroy on caller"}), m_record.Log());
    EXPECT_FALSE(thread.Wait(INFINITE));
    EXPECT_FALSE(thread.Wait(0));
}

TEST_F(WorkerThreadTest, NoThreadStartsWhenTheHolderCannotBeAllocated) {
    Probe probe(&m_record);
    m_record.Open();
    SetLastError(0xdeadbeef);
    g_failNextNothrowNew = true;

    HANDLE thread = CreateWorkerThread(probe);
    // Disarmed before the checks, in case the launcher never used the flag up and a later
    // allocation would fail in its place.
    g_failNextNothrowNew = false;

    EXPECT_EQ(NULL, thread);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
    EXPECT_TRUE(m_record.Log().empty());
    EXPECT_EQ(m_handlesAtStart, ce::test::LiveHandleCount());
}

TEST_F(WorkerThreadTest, CallsItsCopyOnceOnTheNewThreadAndDestroysItThereAfterwards) {
    // The caller's callable is gone before the thread is let through the gate.
    std::unique_ptr<Probe> probe(new Probe(&m_record));
    HANDLE thread = CreateWorkerThread(*probe);
    ASSERT_NE(static_cast<HANDLE>(NULL), thread);
    probe.reset();
    m_record.Open();

    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, kLongWait));
    DWORD exitCode = 0xdeadbeef;
    EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
    EXPECT_EQ(0u, exitCode);
    EXPECT_EQ(std::vector<std::string>({"call on worker", "destroy on worker"}), m_record.Log());
    EXPECT_TRUE(CloseHandle(thread));
}

TEST_F(WorkerThreadTest, WaitTimesOutWhileRunningAndIsTrueEveryTimeOnceEnded) {
    // The extra parentheses stop this from being read as a function declaration. The temporary is
    // not a copy, so its own destruction leaves no entry.
    CWorkerThread thread((Probe(&m_record)));

    EXPECT_FALSE(thread.Wait(0));
    EXPECT_FALSE(thread.Wait(20));
    m_record.Open();

    // This bounded wait comes first because the INFINITE ones below would hang the test if the
    // worker never got through its call.
    ASSERT_TRUE(m_record.Finished(kLongWait));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(thread.Wait(INFINITE)) << "wait " << i;
    EXPECT_TRUE(thread.Wait(0));
}

TEST_F(WorkerThreadTest, DestroyingTheObjectClosesTheHandleAndLeavesTheThreadRunning) {
    {
        CWorkerThread thread((Probe(&m_record)));
        EXPECT_EQ(m_handlesAtStart + 1, ce::test::LiveHandleCount());
    }
    EXPECT_EQ(m_handlesAtStart, ce::test::LiveHandleCount());
    EXPECT_TRUE(m_record.Log().empty());

    m_record.Open();

    // With the handle closed, this event is the only sign that the worker is done. The test must
    // wait for it, since the worker's copy points into m_record.
    ASSERT_TRUE(m_record.Finished(kLongWait));
    EXPECT_EQ(std::vector<std::string>({"call on worker", "destroy on worker"}), m_record.Log());
}

}  // namespace
