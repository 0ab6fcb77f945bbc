// Window rectangles, visibility and the enabled state.
#include "base/Fault.h"
#include "base/Trace.h"
#include "user/WindowManager.h"

#include <algorithm>

using ce::trace::Dec;
using ce::trace::Hex;

namespace ce::user {

RECT FrameInsets(DWORD style) {
    int frame = 0;
    int caption = 0;
    if ((style & WS_CAPTION) == WS_CAPTION) {
        frame = kDialogFrame;
        caption = kCaptionHeight;
    } else if (style & (WS_DLGFRAME | WS_THICKFRAME)) {
        frame = kDialogFrame;
    } else if (style & WS_BORDER) {
        frame = kBorder;
    }
    return RECT{frame, frame + caption, frame, frame};
}

RECT ScreenRectOf(const Window& window) {
    RECT rect = window.rect;
    if (Window* parent = Find(window.parent)) {
        RECT outer = ScreenRectOf(*parent);
        RECT insets = FrameInsets(parent->style);
        LONG dx = outer.left + insets.left, dy = outer.top + insets.top;
        rect = RECT{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
    }
    return rect;
}

}  // namespace ce::user

using namespace ce::user;

extern "C" BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
    BOOL ok = FALSE;
    {
        WindowTable& table = TheTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        if (Window* window = FindOrFail(hWnd)) {
            if (lpRect == nullptr) {
                SetLastError(ERROR_INVALID_PARAMETER);
            } else {
                *lpRect = ScreenRectOf(*window);
                ok = TRUE;
            }
        }
    }
    CE_TRACE_CALL("GetWindowRect", ok, !ok, Hex(hWnd));
    return ok;
}

extern "C" BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    BOOL ok = FALSE;
    {
        WindowTable& table = TheTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        if (Window* window = FindOrFail(hWnd)) {
            if (lpRect == nullptr) {
                SetLastError(ERROR_INVALID_PARAMETER);
            } else {
                RECT insets = FrameInsets(window->style);
                LONG width = window->rect.right - window->rect.left - insets.left - insets.right;
                LONG height = window->rect.bottom - window->rect.top - insets.top - insets.bottom;
                *lpRect = RECT{0, 0, std::max<LONG>(width, 0), std::max<LONG>(height, 0)};
                ok = TRUE;
            }
        }
    }
    CE_TRACE_CALL("GetClientRect", ok, !ok, Hex(hWnd));
    return ok;
}

extern "C" BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx,
                                    int cy, UINT uFlags) {
    DWORD e;
    if (ce::fault::Take("SetWindowPos", &e)) {
        SetLastError(e);
        return FALSE;
    }
    BOOL ok = FALSE;
    {
        WindowTable& table = TheTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        if (Window* window = FindOrFail(hWnd)) {
            RECT& rect = window->rect;
            if (!(uFlags & SWP_NOMOVE)) {
                LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
                rect = RECT{X, Y, X + width, Y + height};
            }
            if (!(uFlags & SWP_NOSIZE)) {
                rect.right = rect.left + std::max(cx, 0);
                rect.bottom = rect.top + std::max(cy, 0);
            }
            if (uFlags & SWP_SHOWWINDOW) window->style |= WS_VISIBLE;
            if (uFlags & SWP_HIDEWINDOW) window->style &= ~WS_VISIBLE;
            if ((uFlags & SWP_SHOWWINDOW) && !(uFlags & SWP_NOACTIVATE) &&
                window->parent == nullptr)
                window->queue->active = hWnd;
            Touch();
            ok = TRUE;
        }
    }
    CE_TRACE_CALL("SetWindowPos", ok, !ok, Hex(hWnd), Hex(hWndInsertAfter), Dec(X), Dec(Y),
                  Dec(cx), Dec(cy), Hex(uFlags));
    return ok;
}

extern "C" BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight,
                                  BOOL bRepaint) {
    BOOL ok = SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    CE_TRACE_CALL("MoveWindow", ok, !ok, Hex(hWnd), Dec(X), Dec(Y), Dec(nWidth), Dec(nHeight),
                  Dec(bRepaint));
    return ok;
}

extern "C" BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    bool wasVisible = false;
    bool known = false;
    bool show = nCmdShow != SW_HIDE;
    {
        WindowTable& table = TheTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        if (Window* window = FindOrFail(hWnd)) {
            known = true;
            wasVisible = (window->style & WS_VISIBLE) != 0;
        }
    }
    if (known && wasVisible != show) SendMessageW(hWnd, WM_SHOWWINDOW, show, 0);
    if (known) {
        WindowTable& table = TheTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        if (Window* window = Find(hWnd)) {
            if (show)
                window->style |= WS_VISIBLE;
            else
                window->style &= ~WS_VISIBLE;
            ThreadQueue* queue = window->queue.get();
            bool activates = nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE;
            if (window->parent == nullptr && show && activates) queue->active = hWnd;
            if (!show && queue->active == hWnd) {
                Window* owner = Find(window->owner);
                queue->active =
                    owner != nullptr && (owner->style & WS_VISIBLE) ? owner->hwnd : nullptr;
            }
            if (!show && queue->focus != nullptr && IsDescendant(hWnd, queue->focus))
                queue->focus = nullptr;
            Touch();
        }
    }
    CE_TRACE_CALL("ShowWindow", wasVisible, !known, Hex(hWnd), Dec(nCmdShow));
    return wasVisible;
}

extern "C" BOOL WINAPI IsWindowVisible(HWND hWnd) {
    BOOL visible = FALSE;
    {
        WindowTable& table = TheTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        Window* window = Find(hWnd);
        visible = window != nullptr;
        for (; window != nullptr; window = Find(window->parent))
            if (!(window->style & WS_VISIBLE)) visible = FALSE;
    }
    CE_TRACE_CALL("IsWindowVisible", visible, false, Hex(hWnd));
    return visible;
}

extern "C" BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
    bool wasDisabled = false;
    bool known = false;
    bool ownThread = false;
    bool loseFocus = false;
    {
        WindowTable& table = TheTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        if (Window* window = FindOrFail(hWnd)) {
            known = true;
            wasDisabled = (window->style & WS_DISABLED) != 0;
            if (bEnable)
                window->style &= ~WS_DISABLED;
            else
                window->style |= WS_DISABLED;
            ThreadQueue* queue = window->queue.get();
            ownThread = queue == ThreadQueue::CurrentIfAny();
            loseFocus = !bEnable && queue->focus != nullptr && IsDescendant(hWnd, queue->focus);
            if (loseFocus && !ownThread) queue->focus = nullptr;
            Touch();
        }
    }
    if (loseFocus && ownThread) ChangeFocus(nullptr);
    if (known && wasDisabled != !bEnable) SendMessageW(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    CE_TRACE_CALL("EnableWindow", wasDisabled, !known, Hex(hWnd), Dec(bEnable));
    return wasDisabled;
}

extern "C" BOOL WINAPI IsWindowEnabled(HWND hWnd) {
    BOOL enabled = FALSE;
    {
        WindowTable& table = TheTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        if (Window* window = FindOrFail(hWnd)) enabled = !(window->style & WS_DISABLED);
    }
    CE_TRACE_CALL("IsWindowEnabled", enabled, false, Hex(hWnd));
    return enabled;
}
