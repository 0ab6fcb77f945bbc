// Keyboard focus and the active window, both per thread.
#include "base/Api.h"
#include "user/WindowManager.h"

#include <algorithm>

using ce::trace::Hex;

namespace ce::user {

// Swaps the focus inside With and sends the messages only after With has returned, so a window
// procedure that calls back into SetFocus or GetFocus doesn't do so from within it. By then
// queue->focus already holds hwnd, so GetFocus called during WM_KILLFOCUS gives the new window.
// Returns the window that had the focus before, also when nothing changed.
HWND ChangeFocus(HWND hwnd) {
    auto queue = ThreadQueue::Current();
    HWND old = nullptr;
    bool changed = TheWindows().With([&](WindowTable& table) {
        old = queue->focus;
        // Focusing the same window again sends no messages and leaves the active window and the
        // dialog's saved focus alone.
        if (old == hwnd) return false;
        queue->focus = hwnd;
        // A null hwnd clears only the focus; queue->active keeps its window.
        if (hwnd != nullptr) {
            queue->active = table.TopLevelOf(hwnd);
            // A dialog gives the focus back to this control when it regains it.
            Window* top = table.Find(queue->active);
            // When the dialog itself takes the focus, the control saved earlier stays saved.
            if (top != nullptr && top->dialog && top->hwnd != hwnd) top->dialog->savedFocus = hwnd;
        }
        Touch();
        return true;
    });
    if (!changed) return old;
    if (old != nullptr) CallProc(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd != nullptr) CallProc(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

// Makes one full turn through the dialog's direct children, beginning just after the one that is
// or holds `from`. With children A, B, C and `from` B, start is 2 and the turn visits C, A, B, so
// B comes back if it is the only tab stop. Null means no child qualifies.
HWND NextTabStop(HWND dialog, HWND from, bool previous) {
    return WithWindow(dialog, nullptr, [&](WindowTable& table, Window& window) -> HWND {
        // A copy, because reversing window.children itself would change the dialog's real child
        // order.
        std::vector<HWND> order = window.children;
        if (previous) std::reverse(order.begin(), order.end());
        size_t start = 0;
        // Without a known `from`, start stays 0: the search begins at the first child, or at the
        // last one when going backwards.
        if (Window* current = table.Find(from)) {
            // From a grandchild, start at the child that holds it.
            while (current != nullptr && current->parent != dialog) current = table.Find(current->parent);
            // The climb ends in null when `from` isn't inside this dialog, and the search then
            // begins at 0 as well.
            auto at = current != nullptr ? std::find(order.begin(), order.end(), current->hwnd) : order.end();
            if (at != order.end()) start = static_cast<size_t>(at - order.begin()) + 1;
        }
        for (size_t i = 0; i < order.size(); ++i) {
            // start equals order.size() when `from` is the last child; the modulo wraps that to
            // the first. With no children the loop never runs, so there is no division by zero.
            Window* candidate = table.Find(order[(start + i) % order.size()]);
            if (candidate == nullptr) continue;
            DWORD style = candidate->style;
            if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED))
                return candidate->hwnd;
        }
        return nullptr;
    });
}

// Prefers a real tab stop and otherwise settles for the first visible, enabled child without
// WS_TABSTOP. Null if there is neither.
HWND FirstFocus(HWND dialog) {
    if (HWND first = NextTabStop(dialog, nullptr, false)) return first;
    return WithWindow(dialog, nullptr, [&](WindowTable& table, Window& window) -> HWND {
        for (HWND child : window.children) {
            Window* candidate = table.Find(child);
            if (candidate != nullptr && (candidate->style & WS_VISIBLE) && !(candidate->style & WS_DISABLED))
                return child;
        }
        return nullptr;
    });
}

}  // namespace ce::user

using namespace ce::user;

extern "C" HWND WINAPI SetFocus(HWND hWnd) {
    return ce::api::Enter(
        "SetFocus", HWND(nullptr),
        [&](HWND& previous) -> DWORD {
            bool allowed = true;
            if (hWnd != nullptr) {
                DWORD error = WithWindow(hWnd, [&](WindowTable& table, Window& window) -> DWORD {
                    // CurrentIfAny can be null for a thread without a queue, so such a thread is
                    // refused here too.
                    if (window.queue.get() != ThreadQueue::CurrentIfAny()) return ERROR_ACCESS_DENIED;
                    // A disabled window or parent is not an error: the call reports success, but
                    // ChangeFocus is skipped and `previous` is left as it was.
                    for (Window* w = &window; w != nullptr; w = table.Find(w->parent))
                        if (w->style & WS_DISABLED) allowed = false;
                    return ERROR_SUCCESS;
                });
                if (error != ERROR_SUCCESS) return error;
            }
            if (allowed) previous = ChangeFocus(hWnd);
            return ERROR_SUCCESS;
        },
        CE_ARGS(Hex(hWnd)));
}

extern "C" HWND WINAPI GetFocus(void) {
    return ce::api::Infallible(
        "GetFocus",
        []() -> HWND {
            ThreadQueue* queue = ThreadQueue::CurrentIfAny();
            if (queue == nullptr) return nullptr;
            // Read inside With because ChangeFocus writes the field there.
            return TheWindows().With([&](WindowTable&) { return queue->focus; });
        },
        CE_ARGS());
}

extern "C" HWND WINAPI GetActiveWindow(void) {
    return ce::api::Infallible(
        "GetActiveWindow",
        []() -> HWND {
            ThreadQueue* queue = ThreadQueue::CurrentIfAny();
            if (queue == nullptr) return nullptr;
            return TheWindows().With([&](WindowTable&) { return queue->active; });
        },
        CE_ARGS());
}
