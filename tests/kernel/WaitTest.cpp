// WaitForSingleObject and WaitForMultipleObjects.
#include "KernelTest.h"

#include "testing/CeTest.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kerneltest;

namespace {

// Holds a list of unnamed, initially unsignalled events for the tests below, manual-reset unless
// told otherwise, and closes whatever the list contains when it goes out of scope. Tests wait on
// the whole list through WaitAny or pass single handles to WaitForSingleObject, and compare index,
// timeout and last error. Because the destructor closes the current entries, a test that puts a
// bad or closed handle into the list has to replace it before the scope ends. Where a sleeping
// wait is needed, a helper thread is used and WaitForBlockedWaiters holds back the next step until
// the wait is blocked.
struct Events {
    explicit Events(size_t n, bool manual = true) {
        for (size_t i = 0; i < n; ++i) handles.push_back(CreateEventW(nullptr, manual, FALSE, nullptr));
    }
    ~Events() {
        for (HANDLE h : handles) CloseHandle(h);
    }
    // Returns WAIT_OBJECT_0 plus the index of the releasing event, or WAIT_TIMEOUT or WAIT_FAILED.
    DWORD WaitAny(DWORD timeout) {
        return WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE, timeout);
    }
    std::vector<HANDLE> handles;
};

}  // namespace

TEST(Wait, RefusesBadArguments) {
    // One more than the limit, so the oversized list consists of real handles and only its count
    // can be refused.
    Events events(MAXIMUM_WAIT_OBJECTS + 1);
    struct {
        const char* what;
        DWORD count;
        const HANDLE* handles;
        BOOL waitAll;
    } cases[] = {
        {"no handles", 0, events.handles.data(), FALSE},
        {"more than MAXIMUM_WAIT_OBJECTS", MAXIMUM_WAIT_OBJECTS + 1, events.handles.data(), FALSE},
        {"NULL list", 1, nullptr, FALSE},
        {"wait-all", 2, events.handles.data(), TRUE},
    };
    // With the first event signalled, a call that accepted the list could succeed, so WAIT_FAILED
    // must come from the argument check.
    SetEvent(events.handles[0]);
    for (const auto& c : cases) {
        // A marker value, so that the error code checked below must have been set by this call.
        SetLastError(0xdeadbeef);
        EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0)) << c.what;
        EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError()) << c.what;
    }
}

TEST(Wait, BadHandleAnywhereInTheListFails) {
    HANDLE closed = ManualEvent();
    CloseHandle(closed);
    // GetCurrentProcess()'s pseudo-handle is a handle to WaitForSingleObject only
    // (it times out there); WaitForMultipleObjects takes no pseudo-handle.
    struct {
        const char* what;
        HANDLE bad;
        bool singleWaitFails;
    } kinds[] = {{"NULL", nullptr, true},
                 {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE, true},
                 {"closed", closed, true},
                 {"GetCurrentProcess()", GetCurrentProcess(), false}};
    for (const auto& kind : kinds) {
        // At positions 1 and 2 the signalled event stands before the bad handle; at position 0 the
        // bad handle takes its place.
        for (size_t position = 0; position < 3; ++position) {
            Events events(3);
            SetEvent(events.handles[0]);  // a signalled handle does not hide the bad one
            events.handles[position] = kind.bad;
            SetLastError(0xdeadbeef);
            EXPECT_EQ(WAIT_FAILED, events.WaitAny(0)) << kind.what << " at " << position;
            EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError()) << kind.what << " at " << position;
            events.handles[position] = ManualEvent();  // so the destructor closes real handles only
        }
        SetLastError(0xdeadbeef);
        EXPECT_EQ(kind.singleWaitFails ? WAIT_FAILED : WAIT_TIMEOUT, WaitForSingleObject(kind.bad, 0))
            << kind.what;
        // The pseudo-handle's timeout is not an error, so the marker must still be there.
        EXPECT_EQ(kind.singleWaitFails ? DWORD(ERROR_INVALID_HANDLE) : 0xdeadbeefu, GetLastError())
            << kind.what;
    }
}

// A wait that fails on a bad handle takes nothing: an auto-reset event before the bad
// handle stays signalled.
TEST(Wait, AFailedWaitLeavesAnAutoResetEventSignalled) {
    // Starts at 1 because index 0 holds the signalled event that has to survive the failed wait.
    for (size_t position = 1; position < 3; ++position) {
        Events events(3, false);
        HANDLE good = events.handles[position];
        ASSERT_TRUE(SetEvent(events.handles[0]));
        events.handles[position] = nullptr;
        EXPECT_EQ(WAIT_FAILED, events.WaitAny(0)) << "bad handle at " << position;
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(events.handles[0], 0)) << "bad handle at " << position;
        // The real handle goes back into the list so that the destructor closes it.
        events.handles[position] = good;
    }
}

TEST(Wait, LowestSignalledIndexWins) {
    // The result follows the position in the list, not the order of signalling: {2, 1, 0} sets
    // event 0 last and still gives WAIT_OBJECT_0.
    struct {
        std::vector<size_t> signalled;
        DWORD result;
    } cases[] = {
        {{}, WAIT_TIMEOUT},          {{0}, WAIT_OBJECT_0},       {{2}, WAIT_OBJECT_0 + 2},
        {{1, 2}, WAIT_OBJECT_0 + 1}, {{2, 1, 0}, WAIT_OBJECT_0},
    };
    for (const auto& c : cases) {
        Events events(3);
        for (size_t i : c.signalled) SetEvent(events.handles[i]);
        EXPECT_EQ(c.result, events.WaitAny(0));
        EXPECT_EQ(c.result, events.WaitAny(0)) << "manual-reset events stay signalled";
    }
}

TEST(Wait, AutoResetEventIsConsumedOnlyByTheWaitItReleases) {
    Events events(3, false);
    SetEvent(events.handles[1]);
    SetEvent(events.handles[2]);
    // Events 1 and 2 are both signalled. The wait returns index 1 and resets that event alone, so
    // event 1 then times out while event 2 can still be taken.
    EXPECT_EQ(WAIT_OBJECT_0 + 1, events.WaitAny(0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(events.handles[1], 0))
        << "the releasing event was not consumed";
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(events.handles[2], 0)) << "another event was consumed";

    // The same event listed twice is allowed. One SetEvent satisfies one wait, reported at the
    // lower index, and the second wait finds nothing left.
    HANDLE twice[2] = {events.handles[0], events.handles[0]};
    SetEvent(events.handles[0]);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, twice, FALSE, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, twice, FALSE, 0));
}

TEST(Wait, TimeOuts) {
    Events events(2);
    EXPECT_EQ(WAIT_TIMEOUT, events.WaitAny(0));
    DWORD before = GetTickCount();
    EXPECT_EQ(WAIT_TIMEOUT, events.WaitAny(40));
    // Unsigned subtraction stays right if the tick count wraps between the two calls. The bound is
    // one tick below the 40 asked for, and there is no upper bound, so a slow machine doesn't fail
    // the test.
    EXPECT_GE(GetTickCount() - before, 39u);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(events.handles[0], 1));
}

TEST(Wait, SecondThreadSignalsAnInfiniteWait) {
    // Each position in the list is tried, so a wake-up has to reach the wait through any of its
    // three events.
    for (size_t target = 0; target < 3; ++target) {
        Events events(3, false);
        HANDLE event = events.handles[target];
        HANDLE signaller = StartThread([event] {
            // SetEvent comes only after the main thread is blocked on the event; otherwise the
            // wait could find it already signalled and never sleep.
            ce::test::WaitForBlockedWaiters(event, 1);
            return DWORD(SetEvent(event));
        });
        EXPECT_EQ(WAIT_OBJECT_0 + target, events.WaitAny(INFINITE));
        EXPECT_EQ(DWORD(TRUE), JoinThread(signaller));
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0)) << "the wait consumed the auto-reset event";
    }
}

TEST(Wait, FiniteWaitReturnsEarlyWhenSignalled) {
    Events events(2);
    HANDLE event = events.handles[1];
    HANDLE signaller = StartThread([event] {
        ce::test::WaitForBlockedWaiters(event, 1);
        return DWORD(SetEvent(event));
    });
    // The index in the result tells a wake-up from a timeout, so no clock is needed.
    EXPECT_EQ(WAIT_OBJECT_0 + 1, events.WaitAny(60000));
    JoinThread(signaller);
}

// A sleeping wait keeps its objects: one whose handle is closed meanwhile is still
// there for the wait (and for ASan), and another of its objects releases it.
TEST(Wait, AHandleClosedUnderASleepingWaitLeavesTheWaitWhole) {
    Events events(2);
    HANDLE closed = events.handles[0];
    // The waiter gets its own copy of the list, since the entry in events is cleared while it
    // sleeps.
    std::vector<HANDLE> list = events.handles;
    HANDLE waiter = StartThread(
        [list] { return WaitForMultipleObjects(DWORD(list.size()), list.data(), FALSE, INFINITE); });
    // The wait has to be asleep before the close. If the handle were closed first, the wait would
    // fail with a bad handle and not sleep at all.
    ASSERT_TRUE(ce::test::WaitForBlockedWaiters(closed, 1));
    ASSERT_TRUE(CloseHandle(closed));
    // Keeps the destructor from closing the same handle value a second time.
    events.handles[0] = nullptr;
    ASSERT_TRUE(SetEvent(events.handles[1]));
    EXPECT_EQ(WAIT_OBJECT_0 + 1, JoinThread(waiter));
    // The sleeping wait kept the object, but the closed handle itself is no use to a new wait.
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(closed, 0));
}

TEST(Wait, AcceptsMaximumWaitObjects) {
    Events events(MAXIMUM_WAIT_OBJECTS);
    // Signalling only the last event makes the wait prove that it looks at the full list, up to
    // the highest index.
    SetEvent(events.handles.back());
    EXPECT_EQ(WAIT_OBJECT_0 + MAXIMUM_WAIT_OBJECTS - 1, events.WaitAny(0));
}

TEST(Wait, ThreadHandleIsSignalledWhenTheThreadEnds) {
    HANDLE gate = ManualEvent();
    // The thread stays alive until the gate opens, and its exit code is the result of its own
    // wait.
    HANDLE thread = StartThread([gate] { return WaitForSingleObject(gate, INFINITE); });
    HANDLE list[2] = {gate, thread};
    // Neither the closed gate nor the running thread is signalled yet.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, list, FALSE, 0));
    HANDLE waiter = StartThread([thread] { return WaitForSingleObject(thread, INFINITE); });
    ASSERT_TRUE(ce::test::WaitForBlockedWaiters(thread, 1));
    SetEvent(gate);
    // The waiter was asleep on the thread handle when the gate opened, so its result shows that
    // the thread's end wakes a blocked wait. The handle stays signalled afterwards, and the next
    // join can still use it.
    EXPECT_EQ(WAIT_OBJECT_0, JoinThread(waiter));
    EXPECT_EQ(WAIT_OBJECT_0, JoinThread(thread));
    CloseHandle(gate);
}
