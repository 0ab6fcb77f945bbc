// Posting, sending, getting and dispatching messages.
#include "base/Fault.h"
#include "base/Trace.h"
#include "user/WindowManager.h"

using ce::trace::Dec;
using ce::trace::Hex;

namespace ce::user {
namespace {


// With `remove`, takes the first posted message that passes the filter,
// dropping on the way any message for a window destroyed since it was posted.
bool PeekPosted(ThreadQueue& queue, MSG* msg, HWND hwnd, UINT first, UINT last, bool remove) {
    for (;;) {
        if (!queue.Peek(msg, hwnd, first, last, remove)) return false;
        if (msg->hwnd == nullptr) return true;
        {
            WindowTable& table = TheTable();
            std::lock_guard<std::mutex> lock(table.mutex);
            if (Find(msg->hwnd) != nullptr) return true;
        }
        if (!remove) queue.Purge(msg->hwnd);
    }
}

bool BadFilter(HWND hwnd) {
    if (hwnd == nullptr || hwnd == reinterpret_cast<HWND>(-1)) return false;
    WindowTable& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    return FindOrFail(hwnd) == nullptr;
}

}  // namespace
}  // namespace ce::user

using namespace ce::user;

extern "C" BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    DWORD e;
    if (ce::fault::Take("PostMessageW", &e)) {
        SetLastError(e);
        CE_TRACE_CALL("PostMessageW", FALSE, true, Hex(hWnd), Hex(Msg), Hex(wParam), Hex(lParam));
        return FALSE;
    }
    MSG msg{hWnd, Msg, wParam, lParam, GetTickCount(), POINT{0, 0}};
    BOOL ok = FALSE;
    if (hWnd == nullptr) {
        ok = ThreadQueue::Current()->Post(msg);
    } else {
        WindowTable& table = TheTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        if (Window* window = FindOrFail(hWnd)) ok = window->queue->Post(msg);
    }
    CE_TRACE_CALL("PostMessageW", ok, !ok, Hex(hWnd), Hex(Msg), Hex(wParam), Hex(lParam));
    return ok;
}

extern "C" LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<ThreadQueue> target;
    {
        WindowTable& table = TheTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        if (Window* window = FindOrFail(hWnd)) target = window->queue;
    }
    LRESULT result = 0;
    bool failed = target == nullptr;
    if (target != nullptr && target.get() == ThreadQueue::CurrentIfAny()) {
        result = CallProc(hWnd, Msg, wParam, lParam);
    } else if (target != nullptr) {
        auto sent = std::make_shared<SentMessage>();
        sent->msg = MSG{hWnd, Msg, wParam, lParam, GetTickCount(), POINT{0, 0}};
        sent->sender = ThreadQueue::Current();
        ThreadQueue& self = *sent->sender;
        if (!target->Send(sent)) {
            failed = true;
        } else {
            // Messages sent to this thread meanwhile are served, so two threads
            // sending to each other do not deadlock.
            for (;;) {
                self.Drain();
                ServeSent();
                if (self.Finished(*sent)) break;
                self.Wait(-1);
            }
            failed = sent->failed;
            result = sent->result;
        }
        if (failed) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    CE_TRACE_CALL("SendMessageW", static_cast<uint64_t>(result), failed, Hex(hWnd), Hex(Msg),
                  Hex(wParam), Hex(lParam));
    return result;
}

extern "C" void WINAPI PostQuitMessage(int nExitCode) {
    ThreadQueue::Current()->PostQuit(nExitCode);
    CE_TRACE_CALL("PostQuitMessage", 0, false, Dec(nExitCode));
}

extern "C" BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin,
                                   UINT wMsgFilterMax) {
    BOOL result;
    if (lpMsg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        result = -1;
    } else if (BadFilter(hWnd)) {
        result = -1;
    } else {
        auto queue = ThreadQueue::Current();
        for (;;) {
            queue->Drain();
            ServeSent();
            if (PeekPosted(*queue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true)) break;
            queue->Wait(-1);
        }
        result = lpMsg->message != WM_QUIT;
    }
    CE_TRACE_CALL("GetMessageW", static_cast<uint32_t>(result), result == -1, Hex(hWnd),
                  Hex(lpMsg != nullptr ? lpMsg->message : 0));
    return result;
}

extern "C" BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin,
                                    UINT wMsgFilterMax, UINT wRemoveMsg) {
    BOOL found = FALSE;
    bool failed = false;
    if (lpMsg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        failed = true;
    } else if (BadFilter(hWnd)) {
        failed = true;
    } else {
        auto queue = ThreadQueue::Current();
        ServeSent();
        found = PeekPosted(*queue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax,
                           (wRemoveMsg & PM_REMOVE) != 0);
    }
    if (ce::trace::Enabled())
        ce::trace::Call("PeekMessageW", found, failed, Hex(hWnd), Hex(wRemoveMsg));
    return found;
}

extern "C" BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    WPARAM character = 0;
    if (lpMsg != nullptr && lpMsg->message == WM_KEYDOWN) {
        WPARAM key = lpMsg->wParam;
        if (key == VK_SPACE || key == VK_RETURN || key == VK_ESCAPE || key == VK_TAB ||
            (key >= '0' && key <= '9'))
            character = key;
        else if (key >= 'A' && key <= 'Z')
            character = key - 'A' + 'a';
    }
    BOOL posted = character != 0 && PostMessageW(lpMsg->hwnd, WM_CHAR, character, lpMsg->lParam);
    CE_TRACE_CALL("TranslateMessage", posted, false, Hex(lpMsg != nullptr ? lpMsg->message : 0));
    return posted;
}

extern "C" LRESULT WINAPI DispatchMessageW(const MSG* lpMsg) {
    if (lpMsg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool failed = false;
    LRESULT result = 0;
    if (lpMsg->hwnd != nullptr) {
        bool ours = false;
        {
            WindowTable& table = TheTable();
            std::lock_guard<std::mutex> lock(table.mutex);
            if (Window* window = FindOrFail(lpMsg->hwnd)) {
                ours = window->queue.get() == ThreadQueue::CurrentIfAny();
                if (!ours) SetLastError(ERROR_MESSAGE_SYNC_ONLY);
            }
        }
        failed = !ours;
        if (ours) result = CallProc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
    }
    CE_TRACE_CALL("DispatchMessageW", static_cast<uint64_t>(result), failed, Hex(lpMsg->hwnd),
                  Hex(lpMsg->message), Hex(lpMsg->wParam), Hex(lpMsg->lParam));
    return result;
}
