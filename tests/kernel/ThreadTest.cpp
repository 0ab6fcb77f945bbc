// Threads: start, parameter, exit code, suspension, ids, last error, Sleep.
#include "KernelTest.h"

#include "testing/CeTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>

using namespace kerneltest;

namespace {

// Exercises the thread calls on real threads and checks what the creating thread can observe. A
// test passes a Start to Record, or a lambda to StartThread, and reads the results back after a
// wait. The run counter is atomic because one test reads it while its thread still exists; id and
// code are plain fields, so id may be read only once the thread has ended. Tests that need a
// thread to stay alive block it on a manual-reset gate event and open the gate later. The death
// tests at the end run in a child process, because their statements end it.
struct Start {
    std::atomic<int> runs{0};
    DWORD id = 0;
    DWORD code = 0;
};

// The returned code becomes the thread's exit code, so the creator must fill start->code before
// the thread is created. The Start usually lives on the creator's stack and must outlive the
// thread.
DWORD WINAPI Record(LPVOID parameter) {
    auto* start = static_cast<Start*>(parameter);
    start->id = GetCurrentThreadId();
    start->runs.fetch_add(1);
    return start->code;
}

}  // namespace

TEST(Thread, RunsTheRoutineWithItsParameterAndKeepsItsExitCode) {
    Start start;
    start.code = 0x1234;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, Record, &start, 0, &id);
    ASSERT_NE(nullptr, thread);
    // The wait orders the thread's writes before the reads below and keeps start alive until
    // Record is done with it.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
    EXPECT_EQ(1, start.runs.load());
    EXPECT_NE(0u, id);
    EXPECT_EQ(id, start.id);
    EXPECT_NE(GetCurrentThreadId(), id);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(0x1234u, code);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0)) << "an ended thread stays signalled";
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Thread, ThreadIdOutIsOptional) {
    Start start;
    HANDLE thread = CreateThread(nullptr, 0, Record, &start, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(0u, JoinThread(thread));
    EXPECT_EQ(1, start.runs.load());
}

TEST(Thread, ExitCodeIsStillActiveWhileRunning) {
    HANDLE gate = ManualEvent();
    // WAIT_OBJECT_0 is 0, so a normal release gives exit code 0 + 5 = 5, which cannot be confused
    // with STILL_ACTIVE (259).
    HANDLE thread = StartThread([gate] { return WaitForSingleObject(gate, INFINITE) + 5; });
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(DWORD(STILL_ACTIVE), code);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 0));
    SetEvent(gate);
    EXPECT_EQ(5u, JoinThread(thread));
    CloseHandle(gate);
}

TEST(Thread, SuspendedThreadRunsOnlyAfterResume) {
    Start start;
    HANDLE thread = CreateThread(nullptr, 0, Record, &start, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(nullptr, thread);
    // The 50 ms give a thread that was wrongly started time to run, so the zero count that follows
    // means something.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 50));
    EXPECT_EQ(0, start.runs.load());
    // ResumeThread returns the suspend count from before the call: 1 for a thread created
    // suspended, 0 once it is no longer suspended.
    EXPECT_EQ(1u, ResumeThread(thread));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
    EXPECT_EQ(1, start.runs.load());
    EXPECT_EQ(0u, ResumeThread(thread)) << "resuming a thread that is not suspended";
    CloseHandle(thread);
}

TEST(Thread, RefusesBadArguments) {
    Start start;
    struct {
        const char* what;
        LPTHREAD_START_ROUTINE routine;
        DWORD flags;
    } cases[] = {
        {"no routine", nullptr, 0},
        {"flag 0x1", Record, 0x1},
        {"STACK_SIZE_PARAM_IS_A_RESERVATION", Record, 0x00010000},
        {"CREATE_SUSPENDED | 0x2", Record, CREATE_SUSPENDED | 0x2},
    };
    // Taken before the refused calls, so the comparison after the loop shows that none of them
    // left a handle behind.
    size_t live = ce::test::LiveHandleCount();
    for (const auto& c : cases) {
        // A marker no call is expected to set, so an error left over from an earlier call cannot
        // satisfy the check.
        SetLastError(0xdeadbeef);
        EXPECT_EQ(nullptr, CreateThread(nullptr, 0, c.routine, &start, c.flags, nullptr)) << c.what;
        EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError()) << c.what;
    }
    EXPECT_EQ(live, ce::test::LiveHandleCount());
    EXPECT_EQ(0, start.runs.load());

    HANDLE thread = StartThread([] { return DWORD(0); });
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetExitCodeThread(thread, nullptr));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
    JoinThread(thread);
}

TEST(Thread, ClosingTheHandleNeitherStopsNorWaits) {
    HANDLE gate = ManualEvent();
    HANDLE done = ManualEvent();
    // With its own handle closed, the thread can be observed only through done. Waiting for done
    // also ensures that it has passed the gate before gate is closed.
    HANDLE thread = StartThread([gate, done] {
        WaitForSingleObject(gate, INFINITE);
        SetEvent(done);
        return DWORD(0);
    });
    EXPECT_TRUE(CloseHandle(thread));  // returns although the thread is blocked
    SetEvent(gate);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 10000)) << "the thread stopped with its handle";
    CloseHandle(gate);
    CloseHandle(done);
}

TEST(Thread, IdsAreStableAndDistinctAlsoForForeignThreads) {
    DWORD mine = GetCurrentThreadId();
    EXPECT_NE(0u, mine);
    EXPECT_EQ(mine, GetCurrentThreadId());
    DWORD foreign[2] = {};
    // This thread does not come from CreateThread, yet it must get a non-zero id that stays the
    // same from call to call.
    std::thread other([&] {
        foreign[0] = GetCurrentThreadId();
        foreign[1] = GetCurrentThreadId();
    });
    other.join();
    EXPECT_NE(0u, foreign[0]);
    EXPECT_EQ(foreign[0], foreign[1]);
    EXPECT_NE(mine, foreign[0]);
    DWORD created = 0;
    // The thread returns its own id as exit code, so the id handed to the creator is compared with
    // the one the thread sees.
    HANDLE thread = StartThread([] { return GetCurrentThreadId(); }, 0, &created);
    EXPECT_EQ(created, JoinThread(thread));
    EXPECT_NE(foreign[0], created);
}

TEST(Thread, LastErrorIsPerThread) {
    SetLastError(0x1234);
    HANDLE thread = StartThread([] {
        DWORD inherited = GetLastError();
        SetLastError(0x5678);
        // A new thread that saw the creator's 0x1234 would end with 1; otherwise it returns its
        // own 0x5678.
        return inherited == 0x1234 ? DWORD(1) : GetLastError();
    });
    EXPECT_EQ(0x5678u, JoinThread(thread));
    EXPECT_EQ(0x1234u, GetLastError());
}

TEST(Thread, SleepLastsAtLeastItsTime) {
    DWORD before = GetTickCount();
    Sleep(30);
    // The unsigned subtraction stays right even if the tick count wraps between the two readings.
    EXPECT_GE(GetTickCount() - before, 29u);  // tick truncation can lose one ms
    Sleep(0);
}

TEST(ThreadDeathTest, ExceptionLeavingARoutineEndsTheProcess) {
    // This style runs the test binary afresh for the child instead of continuing from a plain
    // fork, which matters once threads are involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // If the exception were swallowed, the infinite wait would return, the statement would finish
    // and the death test would fail. The empty pattern accepts any stderr text.
    EXPECT_DEATH(
        {
            HANDLE thread = StartThread([]() -> DWORD { throw std::runtime_error("unhandled"); });
            WaitForSingleObject(thread, INFINITE);
        },
        "");
}

TEST(ThreadDeathTest, ProcessExitsCleanlyWhileThreadsStillRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HANDLE event = AutoEvent();
            for (int i = 0; i < 4; ++i) {
                // Four threads keep signalling and waiting in 1 ms steps while a fifth blocks for
                // good, so the exit meets both busy and blocked threads.
                StartThread([event] {
                    for (;;) {
                        SetEvent(event);
                        WaitForSingleObject(event, 1);
                    }
                    // Never reached; it gives the lambda its DWORD return type.
                    return DWORD(0);
                });
            }
            HANDLE blocked = ManualEvent();
            StartThread([blocked] { return WaitForSingleObject(blocked, INFINITE); });
            Sleep(20);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
