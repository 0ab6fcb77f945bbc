// Handles: values, closing, stale values, type checks, and the test-only fault
// injection and live handle count.
#include "KernelTest.h"

#include "testing/CeTest.h"

#include <msgqueue.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace kerneltest;

namespace {

// Fixes the rules for handle values: which ones are refused, that a closed value never leads to a
// later object, and that calls reject a handle of the wrong type before anything else. Several
// tests take the live handle count at the start and expect it back at the end, which also shows
// that failed calls leak nothing. Refusals are checked with a sentinel last error, so the call
// itself must have set the code. The fault tests arm a failure by function name; it stays armed
// until its count is used up or the faults are cleared.
HANDLE Closed() {
    HANDLE event = ManualEvent();
    CloseHandle(event);
    return event;
}

MSGQUEUEOPTIONS QueueOptions(BOOL read) {
    // Initialised by position, so the order must follow the structure: size, flags, message limit,
    // message size, read access. The limit of 0 means none.
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0, 16, read};
    return options;
}

// Runs during static initialisation, before main: the kernel must not depend on
// the order of global constructors.
struct StaticInitUse {
    // No assertions here, since gtest is not running its tests yet. The results go into members,
    // which UsableDuringStaticInitialisation reads later.
    StaticInitUse() {
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        // The thread's exit code is the result of SetEvent, so 1 means that both the thread and
        // the event worked.
        HANDLE thread = StartThread([event] { return DWORD(SetEvent(event)); });
        // Bounded, so that a kernel not ready at this point fails a test instead of hanging the
        // program before main.
        waited = WaitForSingleObject(event, 10000);
        exitCode = JoinThread(thread);
        MSGQUEUEOPTIONS options = QueueOptions(TRUE);
        HANDLE queue = CreateMsgQueue(nullptr, &options);
        queueMade = queue != nullptr;
        CloseMsgQueue(queue);
        CloseHandle(event);
    }
    // The members start at their failure values and are initialised before the constructor body
    // runs.
    DWORD waited = WAIT_FAILED;
    DWORD exitCode = 0;
    bool queueMade = false;
};
const StaticInitUse g_staticInitUse;

}  // namespace

TEST(Handle, UsableDuringStaticInitialisation) {
    EXPECT_EQ(WAIT_OBJECT_0, g_staticInitUse.waited);
    EXPECT_EQ(DWORD(TRUE), g_staticInitUse.exitCode);
    EXPECT_TRUE(g_staticInitUse.queueMade);
}

TEST(Handle, CloseHandleRefusesValuesThatAreNotOpenHandles) {
    struct {
        const char* name;
        HANDLE value;
    } cases[] = {
        {"NULL", nullptr},
        {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE},
        {"small", reinterpret_cast<HANDLE>(4)},
        {"unaligned", reinterpret_cast<HANDLE>(0x00400001)},
        {"never issued", reinterpret_cast<HANDLE>(0x7ffffffc)},
        {"closed", Closed()},
    };
    // The "closed" value was made while the table was built, and no handle is created after it, so
    // nothing can have taken its place.
    for (const auto& c : cases) {
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(CloseHandle(c.value)) << c.name;
        EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError()) << c.name;
    }
}

TEST(Handle, ValuesAreNeverNullInvalidOrSmallAndFitIn32Bits) {
    std::vector<HANDLE> handles;
    // All 200 stay open together, which is what makes the uniqueness check below meaningful.
    for (int i = 0; i < 200; ++i) handles.push_back(ManualEvent());
    for (HANDLE h : handles) {
        uintptr_t v = reinterpret_cast<uintptr_t>(h);
        EXPECT_NE(nullptr, h);
        EXPECT_NE(INVALID_HANDLE_VALUE, h);
        EXPECT_GE(v, 0x10000u);
        EXPECT_LE(v, 0xFFFFFFFFu);
        EXPECT_EQ(0u, v % 4);
    }
    // A set drops duplicates, so equal sizes mean that all values differ.
    EXPECT_EQ(handles.size(), std::set<HANDLE>(handles.begin(), handles.end()).size());
    for (HANDLE h : handles) EXPECT_TRUE(CloseHandle(h));
}

TEST(Handle, StaleValueNeverReachesAnObjectMadeLater) {
    HANDLE stale = ManualEvent();
    ASSERT_TRUE(CloseHandle(stale));
    std::vector<HANDLE> later;
    for (int i = 0; i < 3000; ++i) {
        HANDLE h = ManualEvent();
        ASSERT_NE(stale, h);
        later.push_back(h);
        // Every second round closes the oldest handle: 3000 made and 1500 closed leaves 1500 open
        // at the end.
        if (i % 2 == 0) {  // churn slots so that the stale one gets reused
            CloseHandle(later.front());
            later.erase(later.begin());
        }
    }
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetEvent(stale));
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
    // None of these events was ever set, so a successful wait would mean that SetEvent on the
    // stale value had hit one of them.
    for (HANDLE h : later) EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(h, 0)) << "reached by the stale value";
    for (HANDLE h : later) CloseHandle(h);
}

TEST(Handle, ClosingTwiceFailsTheSecondTime) {
    HANDLE event = ManualEvent();
    EXPECT_TRUE(CloseHandle(event));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
}

TEST(Handle, CallsCheckTheObjectTypeFirst) {
    HANDLE event = ManualEvent();
    // Keeps the thread running until the end, so its handle stays unsignalled and refers to a live
    // thread during the calls.
    HANDLE gate = ManualEvent();
    HANDLE thread = StartThread([gate] { return WaitForSingleObject(gate, INFINITE); });
    MSGQUEUEOPTIONS options = QueueOptions(TRUE);
    HANDLE queue = CreateMsgQueue(nullptr, &options);
    ASSERT_TRUE(event && thread && queue);
    BYTE buffer[16] = {};
    DWORD count = 0, flags = 0, code = 0;
    MSGQUEUEINFO info = {};
    info.dwSize = sizeof(MSGQUEUEINFO);
    struct {
        const char* call;
        // Every entry yields FALSE for failure. ResumeThread reports failure as 0xFFFFFFFF, so its
        // result is compared to fit.
        std::function<BOOL()> run;
    } cases[] = {
        {"EventModify(thread)", [&] { return EventModify(thread, EVENT_SET); }},
        {"EventModify(queue)", [&] { return EventModify(queue, 4); }},
        {"SetEvent(queue)", [&] { return SetEvent(queue); }},
        {"ResumeThread(event)", [&] { return ResumeThread(event) != 0xFFFFFFFF; }},
        {"GetExitCodeThread(event)", [&] { return GetExitCodeThread(event, &code); }},
        {"ReadMsgQueue(event)", [&] { return ReadMsgQueue(event, buffer, 16, &count, 0, &flags); }},
        {"WriteMsgQueue(thread)", [&] { return WriteMsgQueue(thread, buffer, 0, 0, 0); }},
        {"GetMsgQueueInfo(event)", [&] { return GetMsgQueueInfo(event, &info); }},
        {"CloseMsgQueue(event)", [&] { return CloseMsgQueue(event); }},
        {"CloseMsgQueue(thread)", [&] { return CloseMsgQueue(thread); }},
        {"DeviceIoControl(queue)",
         [&] { return DeviceIoControl(queue, 1, nullptr, 0, nullptr, 0, nullptr, nullptr); }},
    };
    // Some rows also carry a bad argument, such as function 4 in EventModify(queue). Expecting
    // ERROR_INVALID_HANDLE there proves that the handle is checked first.
    for (const auto& c : cases) {
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(c.run()) << c.call;
        EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError()) << c.call;
    }
    // The refused calls left every object as it was.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
    EXPECT_TRUE(SetEvent(gate));
    EXPECT_EQ(WAIT_OBJECT_0, JoinThread(thread));
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_TRUE(CloseMsgQueue(queue));
    EXPECT_TRUE(CloseHandle(gate));
}

TEST(Handle, CloseHandleClosesEveryKind) {
    size_t start = ce::test::LiveHandleCount();
    MSGQUEUEOPTIONS options = QueueOptions(TRUE);
    HANDLE reader = CreateMsgQueue(nullptr, &options);
    options.bReadAccess = FALSE;
    HANDLE writer = OpenMsgQueue(GetCurrentProcess(), reader, &options);
    HANDLE thread = StartThread([] { return DWORD(0); });
    HANDLE event = AutoEvent();
    ASSERT_TRUE(reader && writer && thread && event);
    // Both ends of the queue count, each as a handle of its own, along with the thread and the
    // event.
    EXPECT_EQ(start + 4, ce::test::LiveHandleCount());
    for (HANDLE h : {reader, writer, thread, event}) EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(start, ce::test::LiveHandleCount());
}

TEST(Handle, CurrentProcessIsAPseudoHandle) {
    HANDLE process = GetCurrentProcess();
    EXPECT_NE(nullptr, process);
    EXPECT_NE(INVALID_HANDLE_VALUE, process);
    EXPECT_EQ(process, GetCurrentProcess());
    // A process handle is signalled when the process ends, so polling one's own times out.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(process, 0));
    EXPECT_TRUE(CloseHandle(process));  // no effect, as in Win32
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(process, 0));
    EXPECT_NE(0u, GetCurrentProcessId());
    EXPECT_EQ(GetCurrentProcessId(), GetCurrentProcessId());
}

TEST(Handle, ClosingAHandleWhileAnotherThreadWaitsOnItIsSafe) {
    HANDLE gate = ManualEvent();
    HANDLE sleeper = StartThread([gate] { return WaitForSingleObject(gate, INFINITE) + 7; });
    HANDLE watcher = StartThread([sleeper] { return WaitForSingleObject(sleeper, INFINITE); });
    // The watcher has to be blocked before the close; otherwise it would start its wait on a
    // handle that is already closed.
    ASSERT_TRUE(ce::test::WaitForBlockedWaiters(sleeper, 1));
    EXPECT_TRUE(CloseHandle(sleeper));
    EXPECT_TRUE(SetEvent(gate));
    // The watcher's wait held the thread object: it still sees the end.
    EXPECT_EQ(WAIT_OBJECT_0, JoinThread(watcher));
    CloseHandle(gate);
}

TEST(FaultInjection, FailsTheNamedCallTheGivenNumberOfTimes) {
    struct {
        const char* function;
        // Each entry calls the named function exactly once, so two armed failures cover exactly
        // two runs. Its cleanup must also leave the last error as the failure set it.
        std::function<bool()> fails;  // true when the call returned its failure value
    } cases[] = {
        {"CreateEventW",
         [] {
             HANDLE h = ManualEvent();
             if (h) CloseHandle(h);
             return h == nullptr;
         }},
        {"CreateThread",
         [] {
             HANDLE h = StartThread([] { return DWORD(0); });
             if (h) JoinThread(h);
             return h == nullptr;
         }},
        {"CreateMsgQueue",
         [] {
             MSGQUEUEOPTIONS options = QueueOptions(TRUE);
             HANDLE h = CreateMsgQueue(nullptr, &options);
             if (h) CloseMsgQueue(h);
             return h == nullptr;
         }},
        {"CreateFileW",
         [] {
             return CreateFileW(u"NUL1:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr) == INVALID_HANDLE_VALUE;
         }},
        {"SetEvent",
         [] {
             HANDLE h = ManualEvent();
             BOOL ok = SetEvent(h);
             // The poll shows that an injected failure replaces the call: the event was not set
             // behind the FALSE.
             DWORD wait = WaitForSingleObject(h, 0);
             CloseHandle(h);
             return !ok && wait == WAIT_TIMEOUT;
         }},
        {"EventModify",
         [] {  // SetEvent is EventModify
             HANDLE h = ManualEvent();
             BOOL ok = SetEvent(h);
             CloseHandle(h);
             return !ok;
         }},
        {"WaitForSingleObject",
         [] {
             // Created already set, so the wait would succeed at once without the fault.
             HANDLE h = ManualEvent(true);
             DWORD r = WaitForSingleObject(h, 0);
             CloseHandle(h);
             return r == WAIT_FAILED;
         }},
    };
    for (const auto& c : cases) {
        ce::test::FailNext(c.function, ERROR_NOT_ENOUGH_QUOTA, 2);
        for (int i = 0; i < 2; ++i) {
            SetLastError(0xdeadbeef);
            EXPECT_TRUE(c.fails()) << c.function << " call " << i;
            EXPECT_EQ(DWORD(ERROR_NOT_ENOUGH_QUOTA), GetLastError()) << c.function;
        }
        if (std::string(c.function) != "CreateFileW") {  // no driver NUL: it fails anyway
            EXPECT_FALSE(c.fails()) << c.function << " third call";
        }
    }
}

TEST(FaultInjection, OtherFunctionsAndClearedFaultsAreUnaffected) {
    size_t start = ce::test::LiveHandleCount();
    // Armed but not used up: only CreateEventW is called before the faults are cleared.
    ce::test::FailNext("CreateThread", ERROR_OUTOFMEMORY);
    HANDLE event = ManualEvent();
    EXPECT_NE(nullptr, event);
    ce::test::ClearFaults();
    // Would return null if the fault were still armed.
    HANDLE thread = StartThread([] { return DWORD(3); });
    EXPECT_NE(nullptr, thread);
    EXPECT_EQ(3u, JoinThread(thread));
    CloseHandle(event);
    EXPECT_EQ(start, ce::test::LiveHandleCount());
}
