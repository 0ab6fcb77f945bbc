// Message queues: posting in order and across threads, destroyed targets, full
// queues, WM_QUIT, and SendMessageW between threads.
#include <windows.h>

#include <gtest/gtest.h>

#include "UserTest.h"
#include "testing/CeTest.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr UINT kNote = WM_USER + 1;   // recorded by RecordingProc
constexpr UINT kRelay = WM_USER + 2;  // RecordingProc sends kNote to the window in lParam
constexpr UINT kQuit = WM_USER + 3;   // RecordingProc ends its thread's pump

// One kNote as RecordingProc saw it; `thread` is the thread the procedure ran on, not the one that
// posted or sent.
struct Received {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    DWORD thread;
};

// Guards g_received, since RecordingProc runs on whichever thread owns the window.
std::mutex g_mutex;
std::vector<Received> g_received;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kNote) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_received.push_back({hwnd, message, wParam, GetCurrentThreadId()});
        // The answer differs from the 0 of a failed send: wParam 5 gives 6.
        return static_cast<LRESULT>(wParam) + 1;
    }
    if (message == kQuit) PostQuitMessage(0);
    // A send from inside a send: this thread waits for the window in lParam. With wParam 8 the
    // inner call gives 9 and this one 90.
    if (message == kRelay) return SendMessageW(reinterpret_cast<HWND>(lParam), kNote, wParam, 0) * 10;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class Messages : public testing::Test {
protected:
    void SetUp() override {
        // The static runs the registration once for the whole process; registering the same class
        // name again would fail.
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = RecordingProc;
            wc.lpszClassName = TEXT("UserTestRecording");
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        std::lock_guard<std::mutex> lock(g_mutex);
        g_received.clear();
    }
    // A fault armed by FailNext but not used up must not reach the next test.
    void TearDown() override { ce::test::ClearFaults(); }

    // The window belongs to the calling thread, and its messages go to that thread's queue.
    static HWND Make() {
        return CreateWindowExW(0, TEXT("UserTestRecording"), nullptr, WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                               nullptr, nullptr, nullptr);
    }
    // Gets and dispatches until WM_QUIT; returns its exit code.
    static int Pump() {
        // GetMessageW gives 0 for WM_QUIT and -1 for an error, so testing for > 0 ends the loop on
        // both.
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        return static_cast<int>(msg.wParam);
    }
    // Copies under the lock, so a test can read the result while other threads still record.
    static std::vector<Received> Taken() {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_received;
    }
};

TEST_F(Messages, PostsFromManyThreadsKeepEachThreadsOrder) {
    HWND a = Make(), b = Make();
    // kEach has to stay at or below 1000, because wParam packs both numbers as t * 1000 + i:
    // thread 3's last post is 3199, read back as 3 and 199.
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([=] {
            for (int i = 0; i < kEach; ++i) ASSERT_TRUE(PostMessageW(i % 2 ? a : b, kNote, t * 1000 + i, 0));
        });
    // All 800 posts are queued before the quit is asked for.
    for (auto& thread : threads) thread.join();
    PostQuitMessage(7);
    EXPECT_EQ(7, Pump());
    auto got = Taken();
    ASSERT_EQ(static_cast<size_t>(kThreads * kEach), got.size());
    // next[t] is the number expected from thread t. Threads may interleave freely, but each one's
    // own numbers must rise by one, even though they alternate between two windows.
    std::vector<int> next(kThreads, 0);
    for (const Received& r : got) {
        int t = static_cast<int>(r.wParam / 1000), i = static_cast<int>(r.wParam % 1000);
        ASSERT_EQ(next[t], i) << "thread " << t;
        EXPECT_EQ(i % 2 ? a : b, r.hwnd);
        EXPECT_EQ(GetCurrentThreadId(), r.thread) << "dispatched on the window's thread";
        ++next[t];
    }
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(Messages, GetMessageWakesForAPostFromAnotherThread) {
    HWND hwnd = Make();
    std::thread poster([hwnd] {
        PostMessageW(hwnd, kNote, 42, 0);
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });
    MSG msg;
    // Nothing orders the post against this call: the message may already be queued or the call may
    // have to wait for it. Both must give kNote first.
    ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(kNote, msg.message);
    EXPECT_EQ(hwnd, msg.hwnd);
    EXPECT_EQ(42u, msg.wParam);
    poster.join();
    DestroyWindow(hwnd);
}

TEST_F(Messages, AMessageForAWindowDestroyedBeforeDispatchIsDropped) {
    HWND doomed = Make(), other = Make();
    // The notes for the doomed window lie on both sides of the other's, so only number 2 may come
    // out, whatever its place in the queue.
    ASSERT_TRUE(PostMessageW(doomed, kNote, 1, 0));
    ASSERT_TRUE(PostMessageW(other, kNote, 2, 0));
    ASSERT_TRUE(PostMessageW(doomed, kNote, 3, 0));
    ASSERT_TRUE(DestroyWindow(doomed));
    // A value no call here sets, so the check below proves that the failure itself wrote the
    // error.
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(PostMessageW(doomed, kNote, 4, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE), GetLastError());
    PostQuitMessage(0);
    Pump();
    auto got = Taken();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(other, got[0].hwnd);
    DestroyWindow(other);
}

TEST_F(Messages, QuitComesAfterWhatWasPostedBefore) {
    HWND hwnd = Make();
    PostMessageW(hwnd, kNote, 1, 0);
    PostQuitMessage(3);
    // Posted after the quit, yet still delivered: WM_QUIT comes only once the posted messages are
    // gone, so Pump records both notes and then returns 3.
    PostMessageW(hwnd, kNote, 2, 0);
    EXPECT_EQ(3, Pump());
    EXPECT_EQ(2u, Taken().size());
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "one quit, taken once";
    DestroyWindow(hwnd);
}

TEST_F(Messages, PeekMessageFilters) {
    HWND a = Make(), b = Make();
    PostMessageW(a, kNote, 1, 0);
    PostMessageW(b, kNote, 2, 0);
    // A null window makes this a message to the calling thread itself.
    PostMessageW(nullptr, WM_USER + 50, 3, 0);
    MSG msg;
    // PM_NOREMOVE leaves the message in place, so the next call finds the same one; the third then
    // finds none for this window.
    ASSERT_TRUE(PeekMessageW(&msg, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(2u, msg.wParam);
    ASSERT_TRUE(PeekMessageW(&msg, b, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&msg, b, 0, 0, PM_REMOVE));
    // The range passes over the older kNote, WM_USER + 1, and takes WM_USER + 50.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 10, WM_USER + 60, PM_REMOVE));
    EXPECT_EQ(3u, msg.wParam);
    EXPECT_EQ(nullptr, msg.hwnd);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(1u, msg.wParam);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(Messages, AFullQueueRefusesWithoutBlocking) {
    // Counts the posts accepted. The bound of 1000000 ends the loop even if the queue never
    // refuses.
    int posted = 0;
    while (PostMessageW(nullptr, kNote, 0, 0) && posted < 1000000) ++posted;
    EXPECT_EQ(10000, posted);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(PostMessageW(nullptr, kNote, 0, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA), GetLastError());
    MSG msg;
    // These messages belong to no window, so destroying one would not remove them; they are
    // drained here or the next test on this thread would meet them.
    int drained = 0;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ++drained;
    EXPECT_EQ(posted, drained);
    EXPECT_TRUE(PostMessageW(nullptr, kNote, 0, 0));
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Messages, PostMessageCanBeMadeToFail) {
    HWND hwnd = Make();
    // Arms a single failure with this error code; the second post below goes through.
    ce::test::FailNext("PostMessageW", ERROR_NOT_ENOUGH_MEMORY);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(PostMessageW(hwnd, kNote, 1, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "nothing was queued";
    EXPECT_TRUE(PostMessageW(hwnd, kNote, 2, 0)) << "only the next call fails";
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(hwnd);
}

// A thread that owns one window and pumps its messages until WM_QUIT.
class PumpThread {
public:
    // The window is made on the new thread, because only the owner can pump for it. The
    // constructor waits until the handle is published, so Window() and Id() are ready once it
    // returns. The window class must already be registered, as SetUp does.
    PumpThread() {
        m_thread = std::thread([this] {
            HWND hwnd = CreateWindowExW(0, TEXT("UserTestRecording"), nullptr, WS_OVERLAPPED, 0, 0, 1, 1,
                                        nullptr, nullptr, nullptr, nullptr);
            // Written before the atomic store below, so whoever sees the handle also sees the id.
            m_id = GetCurrentThreadId();
            m_hwnd.store(hwnd);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        });
        while (m_hwnd.load() == nullptr) std::this_thread::yield();
    }
    ~PumpThread() {
        // WM_QUIT has to come from the owner's thread, so the window's procedure is asked to post
        // it; PostQuitMessage called here would end the caller's own loop.
        PostMessageW(m_hwnd.load(), kQuit, 0, 0);
        m_thread.join();
    }
    HWND Window() const { return m_hwnd.load(); }
    DWORD Id() const { return m_id; }

private:
    // Started in the constructor's body, after m_hwnd and m_id have been initialised, since the
    // thread writes to both.
    std::thread m_thread;
    std::atomic<HWND> m_hwnd{nullptr};
    DWORD m_id = 0;
};

TEST_F(Messages, SendMessageRunsOnTheOwnersThreadWhileTheSenderWaits) {
    PumpThread other;
    EXPECT_EQ(6, SendMessageW(other.Window(), kNote, 5, 0));
    auto got = Taken();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(other.Id(), got[0].thread);
    EXPECT_NE(GetCurrentThreadId(), got[0].thread);
}

TEST_F(Messages, ThreadsSendingToEachOtherDoNotDeadlock) {
    PumpThread other;
    HWND mine = Make();
    // The other thread's procedure sends back to this thread while this one waits.
    std::thread sender([&] {
        // The relay sends kNote back to `mine`, which runs on the test's thread while that thread
        // is inside GetMessageW: 8 + 1 = 9, times 10 = 90.
        EXPECT_EQ(90, SendMessageW(other.Window(), kRelay, 8, reinterpret_cast<LPARAM>(mine)));
        // The default handling of WM_CLOSE destroys `mine`. The loop below tests IsWindow first,
        // so it stops there instead of waiting for another message.
        PostMessageW(mine, WM_CLOSE, 0, 0);
    });
    MSG msg;
    while (IsWindow(mine) && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    sender.join();
    auto got = Taken();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(mine, got[0].hwnd);
    EXPECT_EQ(GetCurrentThreadId(), got[0].thread);
}

TEST_F(Messages, SendingToAThreadThatEndsFailsInsteadOfHanging) {
    std::atomic<HWND> hwnd{nullptr};
    std::thread quitter([&] {
        hwnd = Make();
        // Ends without ever looking at its queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    while (hwnd.load() == nullptr) std::this_thread::yield();
    SetLastError(0xdeadbeef);
    // The send may already be waiting when the thread ends or may start after its window is gone;
    // both give 0 and the same error. Had the procedure run, the answer would be 2.
    EXPECT_EQ(0, SendMessageW(hwnd.load(), kNote, 1, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE), GetLastError());
    quitter.join();
    EXPECT_TRUE(Taken().empty());
}

}  // namespace
