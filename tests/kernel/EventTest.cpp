// Events: creation, EventModify and its classic names, who a signal releases.
#include "KernelTest.h"

#include "testing/CeTest.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kerneltest;

// Checks events through the results of waits: a wait with time-out 0 polls the state, and on an
// auto-reset event a successful poll also uses up the signal. Tests about released threads start
// threads that block without limit and call WaitForBlockedWaiters before signalling, because a
// signal sent too early would not show which waiters it releases. Threads are joined before their
// event is closed. Tables repeat the same steps for several cases and print the case on failure.
TEST(Event, InitialStateAndResetKind) {
    struct {
        BOOL manualReset;
        BOOL initialState;
        DWORD firstWait;
        DWORD secondWait;
    } cases[] = {
        {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const auto& c : cases) {
        HANDLE event = CreateEventW(nullptr, c.manualReset, c.initialState, nullptr);
        ASSERT_NE(nullptr, event);
        EXPECT_EQ(c.firstWait, WaitForSingleObject(event, 0)) << c.manualReset << c.initialState;
        EXPECT_EQ(c.secondWait, WaitForSingleObject(event, 0)) << c.manualReset << c.initialState;
        CloseHandle(event);
    }
}

TEST(Event, NamedEventsAreNotSupported) {
    size_t start = ce::test::LiveHandleCount();
    SetLastError(0xdeadbeef);
    EXPECT_EQ(nullptr, CreateEventW(nullptr, TRUE, FALSE, u"Tarnvale"));
    EXPECT_EQ(DWORD(ERROR_NOT_SUPPORTED), GetLastError());
    // A refused creation must not leave a handle behind.
    EXPECT_EQ(start, ce::test::LiveHandleCount());
}

TEST(Event, ModifySequences) {
    // EventModify and the classic names on a manual-reset event.
    struct {
        const char* steps;
        std::function<void(HANDLE)> run;
        DWORD wait;
    } cases[] = {
        {"EVENT_SET", [](HANDLE e) { EXPECT_TRUE(EventModify(e, EVENT_SET)); }, WAIT_OBJECT_0},
        {"EVENT_SET, EVENT_RESET",
         [](HANDLE e) {
             EXPECT_TRUE(EventModify(e, EVENT_SET));
             EXPECT_TRUE(EventModify(e, EVENT_RESET));
         },
         WAIT_TIMEOUT},
        {"SetEvent twice",
         [](HANDLE e) {
             EXPECT_TRUE(SetEvent(e));
             EXPECT_TRUE(SetEvent(e));
         },
         WAIT_OBJECT_0},
        {"SetEvent, ResetEvent",
         [](HANDLE e) {
             EXPECT_TRUE(SetEvent(e));
             EXPECT_TRUE(ResetEvent(e));
         },
         WAIT_TIMEOUT},
        {"SetEvent, PulseEvent",
         [](HANDLE e) {
             EXPECT_TRUE(SetEvent(e));
             // A pulse ends with the event reset even if it was set before, so the poll afterwards
             // times out.
             EXPECT_TRUE(PulseEvent(e));
         },
         WAIT_TIMEOUT},
        {"EVENT_PULSE without waiters", [](HANDLE e) { EXPECT_TRUE(EventModify(e, EVENT_PULSE)); },
         WAIT_TIMEOUT},
    };
    for (const auto& c : cases) {
        // Each row starts from a new, unset event, so no state carries over from the row before.
        HANDLE event = ManualEvent();
        c.run(event);
        EXPECT_EQ(c.wait, WaitForSingleObject(event, 0)) << c.steps;
        CloseHandle(event);
    }
}

TEST(Event, ModifyRefusesUnknownFunctions) {
    HANDLE event = ManualEvent();
    for (DWORD func : {0u, 4u, 0xFFFFFFFFu}) {
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(EventModify(event, func)) << func;
        EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError()) << func;
    }
    // The refused calls must not have set the event either.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
    CloseHandle(event);
}

TEST(Event, ManualSetReleasesEveryWaiterAndStaysSet) {
    HANDLE event = ManualEvent();
    std::vector<HANDLE> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.push_back(StartThread([event] { return WaitForSingleObject(event, INFINITE); }));
    ASSERT_TRUE(ce::test::WaitForBlockedWaiters(event, 3));
    EXPECT_TRUE(SetEvent(event));
    for (HANDLE w : waiters) EXPECT_EQ(WAIT_OBJECT_0, JoinThread(w));
    // Three released waits have not used up the signal; a manual-reset event stays set until it is
    // reset.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
    CloseHandle(event);
}

TEST(Event, AutoResetSetReleasesExactlyOneWaiter) {
    HANDLE event = AutoEvent();
    HANDLE waiters[2];
    for (HANDLE& w : waiters) w = StartThread([event] { return WaitForSingleObject(event, INFINITE); });
    ASSERT_TRUE(ce::test::WaitForBlockedWaiters(event, 2));
    EXPECT_TRUE(SetEvent(event));
    // A thread handle becomes signalled when its thread ends, so the index tells which waiter was
    // released.
    DWORD first = WaitForMultipleObjects(2, waiters, FALSE, 10000);
    ASSERT_LT(first, 2u);
    // Picks the one still blocked: first 0 gives waiters[1], first 1 gives waiters[0].
    HANDLE other = waiters[1 - first];
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(other, 50)) << "a second waiter was released";
    // Had the signal survived the release, this poll would succeed and take it.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0)) << "the signal was not consumed";
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WAIT_OBJECT_0, JoinThread(other));
    // This thread ended long ago, but its handle stays signalled; joining fetches the exit code
    // and closes the handle.
    EXPECT_EQ(WAIT_OBJECT_0, JoinThread(waiters[first]));
    CloseHandle(event);
}

TEST(Event, PulseReleasesTheWaitersOfThatMomentAndLeavesItReset) {
    struct {
        BOOL manualReset;
        size_t released;
    } cases[] = {{TRUE, 3}, {FALSE, 1}};
    for (const auto& c : cases) {
        HANDLE event = CreateEventW(nullptr, c.manualReset, FALSE, nullptr);
        std::vector<HANDLE> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.push_back(StartThread([event] { return WaitForSingleObject(event, INFINITE); }));
        ASSERT_TRUE(ce::test::WaitForBlockedWaiters(event, 3));
        EXPECT_TRUE(PulseEvent(event));
        // Read straight after the pulse, so the released threads must already be off the list: 3 -
        // 3 = 0 for manual reset, 3 - 1 = 2 for auto reset.
        EXPECT_EQ(3 - c.released, ce::test::BlockedWaiterCount(event)) << "manual reset " << c.manualReset;
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0)) << "manual reset " << c.manualReset;
        // A copy, because the full list is still needed for the joins at the end.
        std::vector<HANDLE> running = waiters;
        for (size_t i = 0; i < c.released; ++i) {
            DWORD index = WaitForMultipleObjects(DWORD(running.size()), running.data(), FALSE, 10000);
            ASSERT_LT(index, running.size());
            // Removing the ended thread keeps the next wait from reporting it again.
            running.erase(running.begin() + index);
        }
        // WaitForMultipleObjects does not accept a count of 0, which is what the manual-reset row
        // leaves.
        if (!running.empty()) {
            EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(DWORD(running.size()), running.data(), FALSE, 50));
        }
        // One set for each thread still blocked, since an auto-reset event lets one waiter go per
        // set: two sets in the second row, none in the first.
        for (size_t i = 0; i < running.size(); ++i) SetEvent(event);
        for (HANDLE w : waiters) EXPECT_EQ(WAIT_OBJECT_0, JoinThread(w));
        CloseHandle(event);
    }
}
