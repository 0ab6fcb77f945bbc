// Posting, sending, getting and dispatching messages.
#include "base/Api.h"
#include "user/WindowManager.h"

using ce::trace::Dec;
using ce::trace::Hex;

namespace ce::user {
namespace {

// With `remove`, takes the first posted message that passes the filter,
// dropping on the way any message for a window destroyed since it was posted.
bool PeekPosted(ThreadQueue& queue, MSG* msg, HWND hwnd, UINT first, UINT last, bool remove) {
    // Each pass returns or gets rid of a message for a dead window: with remove, Peek has already
    // taken it out; without, Purge drops everything queued for that window.
    for (;;) {
        if (!queue.Peek(msg, hwnd, first, last, remove)) return false;
        if (msg->hwnd == nullptr) return true;
        if (IsLive(msg->hwnd)) return true;
        if (!remove) queue.Purge(msg->hwnd);
    }
}

// Null (any window) and -1 (thread messages only) are filter values, not handles, so they pass;
// anything else has to name a live window.
bool BadFilter(HWND hwnd) {
    if (hwnd == nullptr || hwnd == reinterpret_cast<HWND>(-1)) return false;
    return !IsLive(hwnd);
}

DWORD Post(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    MSG msg{hWnd, Msg, wParam, lParam, GetTickCount(), POINT{0, 0}};
    if (hWnd == nullptr) return ThreadQueue::Current()->Post(msg);
    // Declared outside the look-up, so that its destructor wakes the receiver after WithWindow has
    // returned and the table's lock is free.
    QueueWakes wakes;
    return WithWindow(hWnd,
                      [&](WindowTable&, Window& window) -> DWORD { return wakes.Post(window.queue, msg); });
}

}  // namespace

DWORD SendTo(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // This thread's window is called at once, with the procedure found in the same
    // look-up; another thread's gets the message through its queue.
    ThreadQueue* const current = ThreadQueue::CurrentIfAny();
    // After a successful look-up, a null target means the window is this thread's and proc is its
    // procedure. Otherwise target shares ownership of the other queue, which keeps it usable if
    // its thread ends before Send.
    WNDPROC proc = nullptr;
    std::shared_ptr<ThreadQueue> target;
    const bool found = WithWindow(hWnd, false, [&](WindowTable&, Window& window) {
        if (!window.queue) return false;
        if (window.queue.get() == current)
            proc = window.proc;
        else
            target = window.queue;
        return true;
    });
    if (!found) return ERROR_INVALID_WINDOW_HANDLE;
    if (!target) {
        *result = CallKnownProc(proc, hWnd, Msg, wParam, lParam, Delivery::Sent);
        return ERROR_SUCCESS;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->msg = MSG{hWnd, Msg, wParam, lParam, GetTickCount(), POINT{0, 0}};
    // Current, not CurrentIfAny: a thread that has had no queue so far gets one here, since the
    // wait below sleeps on its eventfd.
    sent->sender = ThreadQueue::Current();
    ThreadQueue& self = *sent->sender;
    if (!target->Send(sent)) return ERROR_INVALID_WINDOW_HANDLE;
    // Messages sent to this thread meanwhile are served, so two threads sending to
    // each other do not deadlock.
    for (;;) {
        // Drain must come before the two checks. A wake that arrives after it leaves the eventfd
        // readable and Wait returns at once; draining after the checks could swallow the wake for
        // this reply and leave the sender asleep.
        self.Drain();
        ServeSent();
        if (self.Finished(*sent)) break;
        self.Wait(-1);
    }
    // failed comes from Kill, when the receiving thread ended with the message still queued. It
    // and result can be read without the lock, as Complete wrote them before done, under the mutex
    // Finished takes.
    if (sent->failed) return ERROR_INVALID_WINDOW_HANDLE;
    *result = sent->result;
    return ERROR_SUCCESS;
}

namespace {

DWORD Get(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, BOOL* result) {
    if (lpMsg == nullptr) return ERROR_INVALID_PARAMETER;
    if (BadFilter(hWnd)) return ERROR_INVALID_WINDOW_HANDLE;
    auto queue = ThreadQueue::Current();
    for (;;) {
        queue->Drain();
        ServeSent();
        // Messages the filter rejects stay queued for a later call, and so does a pending WM_QUIT
        // when the range leaves it out.
        if (PeekPosted(*queue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true)) break;
        queue->Wait(-1);
    }
    *result = lpMsg->message != WM_QUIT;
    return ERROR_SUCCESS;
}

DWORD Dispatch(const MSG* lpMsg, LRESULT* result) {
    if (lpMsg == nullptr) return ERROR_INVALID_PARAMETER;
    // Thread messages and WM_QUIT have no window, so there is no procedure to call and *result is
    // left untouched.
    if (lpMsg->hwnd == nullptr) return ERROR_SUCCESS;
    ThreadQueue* const current = ThreadQueue::CurrentIfAny();
    WNDPROC proc = nullptr;
    DWORD error = WithWindow(lpMsg->hwnd, [&](WindowTable&, Window& window) -> DWORD {
        // A posted message is dispatched only by the thread that owns the window. proc is copied
        // here and called after the look-up, with the table unlocked, because it may itself
        // create, change or destroy windows.
        if (window.queue.get() != current) return ERROR_MESSAGE_SYNC_ONLY;
        proc = window.proc;
        return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS) return error;
    *result =
        CallKnownProc(proc, lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam, Delivery::Posted);
    return ERROR_SUCCESS;
}

}  // namespace
}  // namespace ce::user

using namespace ce::user;

extern "C" BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return ce::api::Enter(
        "PostMessageW", FALSE,
        [&](BOOL& result) -> DWORD {
            result = TRUE;
            return Post(hWnd, Msg, wParam, lParam);
        },
        CE_ARGS(Hex(hWnd), Hex(Msg), Hex(wParam), Hex(lParam)));
}

extern "C" LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return ce::api::Enter(
        "SendMessageW", LRESULT(0),
        [&](LRESULT& result) -> DWORD { return SendTo(hWnd, Msg, wParam, lParam, &result); },
        CE_ARGS(Hex(hWnd), Hex(Msg), Hex(wParam), Hex(lParam)));
}

extern "C" void WINAPI PostQuitMessage(int nExitCode) {
    ce::api::Infallible(
        "PostQuitMessage",
        [&] {
            // This sets a flag rather than queueing a message, so messages already posted come out
            // ahead of WM_QUIT.
            ThreadQueue::Current()->PostQuit(nExitCode);
            return 0;
        },
        CE_ARGS(Dec(nExitCode)));
}

extern "C" BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    // -1 stands where the other entries have FALSE or 0, because a 0 from GetMessageW already
    // means that WM_QUIT arrived.
    return ce::api::Enter(
        "GetMessageW", BOOL(-1),
        [&](BOOL& result) -> DWORD { return Get(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, &result); },
        CE_ARGS(Hex(hWnd), Hex(lpMsg != nullptr ? lpMsg->message : 0)));
}

extern "C" BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                                    UINT wRemoveMsg) {
    return ce::api::Enter(
        "PeekMessageW", FALSE,
        [&](BOOL& found) -> DWORD {
            if (lpMsg == nullptr) return ERROR_INVALID_PARAMETER;
            if (BadFilter(hWnd)) return ERROR_INVALID_WINDOW_HANDLE;
            auto queue = ThreadQueue::Current();
            // A loop that only peeks still answers senders this way. There is no Drain: a leftover
            // wake merely makes the next Wait return at once.
            ServeSent();
            found =
                PeekPosted(*queue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0);
            return ERROR_SUCCESS;
        },
        CE_ARGS(Hex(hWnd), Hex(wRemoveMsg)));
}

extern "C" BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    return ce::api::Infallible(
        "TranslateMessage",
        [&]() -> BOOL {
            WPARAM character = 0;
            if (lpMsg != nullptr && lpMsg->message == WM_KEYDOWN) {
                // For these keys the virtual-key code equals the ASCII code, and letters are
                // lowered: 'A' is 0x41, and 0x41 - 0x41 + 0x61 gives 'a'.
                WPARAM key = lpMsg->wParam;
                if (key == VK_SPACE || key == VK_RETURN || key == VK_ESCAPE || key == VK_TAB ||
                    (key >= '0' && key <= '9'))
                    character = key;
                else if (key >= 'A' && key <= 'Z')
                    character = key - 'A' + 'a';
            }
            // With no character the && stops before lpMsg is read, so a null lpMsg gives FALSE.
            // Otherwise WM_CHAR joins the end of the queue, and the result is TRUE only if it was
            // posted.
            return character != 0 && PostMessageW(lpMsg->hwnd, WM_CHAR, character, lpMsg->lParam);
        },
        CE_ARGS(Hex(lpMsg != nullptr ? lpMsg->message : 0)));
}

extern "C" LRESULT WINAPI DispatchMessageW(const MSG* lpMsg) {
    return ce::api::Enter(
        "DispatchMessageW", LRESULT(0), [&](LRESULT& result) -> DWORD { return Dispatch(lpMsg, &result); },
        CE_ARGS(Hex(lpMsg != nullptr ? lpMsg->hwnd : nullptr), Hex(lpMsg != nullptr ? lpMsg->message : 0),
                Hex(lpMsg != nullptr ? lpMsg->wParam : 0), Hex(lpMsg != nullptr ? lpMsg->lParam : 0)));
}
