// Keyboard focus and the active window, both per thread.
#include "base/Trace.h"
#include "user/WindowManager.h"

#include <algorithm>

using ce::trace::Hex;

namespace ce::user {

HWND ChangeFocus(HWND hwnd) {
    auto queue = ThreadQueue::Current();
    HWND old;
    {
        WindowTable& table = TheTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        old = queue->focus;
        if (old == hwnd) return old;
        queue->focus = hwnd;
        if (hwnd != nullptr) {
            queue->active = TopLevelOf(hwnd);
            // A dialog gives the focus back to this control when it regains it.
            Window* top = Find(queue->active);
            if (top != nullptr && top->dialog && top->hwnd != hwnd) top->dialog->savedFocus = hwnd;
        }
        Touch();
    }
    if (old != nullptr) CallProc(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd != nullptr) CallProc(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND NextTabStop(HWND dialog, HWND from, bool previous) {
    WindowTable& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    Window* window = Find(dialog);
    if (window == nullptr) return nullptr;
    std::vector<HWND> order = window->children;
    if (previous) std::reverse(order.begin(), order.end());
    size_t start = 0;
    if (Window* current = Find(from)) {
        // From a grandchild, start at the child that holds it.
        while (current != nullptr && current->parent != dialog) current = Find(current->parent);
        auto at = current != nullptr ? std::find(order.begin(), order.end(), current->hwnd)
                                     : order.end();
        if (at != order.end()) start = static_cast<size_t>(at - order.begin()) + 1;
    }
    for (size_t i = 0; i < order.size(); ++i) {
        Window* candidate = Find(order[(start + i) % order.size()]);
        if (candidate == nullptr) continue;
        DWORD style = candidate->style;
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED))
            return candidate->hwnd;
    }
    return nullptr;
}

}  // namespace ce::user

using namespace ce::user;

extern "C" HWND WINAPI SetFocus(HWND hWnd) {
    HWND previous = nullptr;
    bool failed = false;
    bool allowed = true;
    if (hWnd != nullptr) {
        WindowTable& table = TheTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        Window* window = FindOrFail(hWnd);
        if (window == nullptr) {
            failed = true;
        } else if (window->queue.get() != ThreadQueue::CurrentIfAny()) {
            SetLastError(ERROR_ACCESS_DENIED);
            failed = true;
        } else {
            for (Window* w = window; w != nullptr; w = Find(w->parent))
                if (w->style & WS_DISABLED) allowed = false;
        }
    }
    if (!failed && allowed) previous = ChangeFocus(hWnd);
    CE_TRACE_CALL("SetFocus", Hex(previous).value, failed, Hex(hWnd));
    return previous;
}

extern "C" HWND WINAPI GetFocus(void) {
    HWND focus = nullptr;
    if (ThreadQueue* queue = ThreadQueue::CurrentIfAny()) {
        WindowTable& table = TheTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        focus = queue->focus;
    }
    if (ce::trace::Enabled()) ce::trace::Call("GetFocus", Hex(focus).value, false);
    return focus;
}

extern "C" HWND WINAPI GetActiveWindow(void) {
    HWND active = nullptr;
    if (ThreadQueue* queue = ThreadQueue::CurrentIfAny()) {
        WindowTable& table = TheTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        active = queue->active;
    }
    if (ce::trace::Enabled()) ce::trace::Call("GetActiveWindow", Hex(active).value, false);
    return active;
}
