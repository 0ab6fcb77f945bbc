// Window rectangles, visibility and the enabled state.
#include "base/Api.h"
#include "user/WindowManager.h"

#include <algorithm>

using ce::trace::Dec;
using ce::trace::Hex;

namespace ce::user {

// Works out window rectangles and changes position, visibility and the enabled state in the shared
// window table. Style bits give the frame's insets; these shift a child into its parent's client
// area and are taken off a window's size to get its client size. Moving is done in one hold of the
// table's lock. Showing and enabling also send messages, so they decide under the lock, release it
// and then send; showing looks the window up again afterwards, because its procedure may have
// destroyed it.
RECT FrameInsets(DWORD style) {
    int frame = 0;
    int caption = 0;
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be set; a plain non-zero
    // test would give a caption to a window that has only a border.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        frame = kDialogFrame;
        caption = kCaptionHeight;
    } else if (style & (WS_DLGFRAME | WS_THICKFRAME)) {
        frame = kDialogFrame;
    } else if (style & WS_BORDER) {
        frame = kBorder;
    }
    // The caption adds to the top only: a captioned window gets {3, 23, 3, 3}, a merely bordered
    // one {1, 1, 1, 1}.
    return RECT{frame, frame + caption, frame, frame};
}

// Climbs the parent chain by recursion, adding each parent's screen origin and insets. For a
// captioned parent at (100, 50) the client area starts at (103, 73), so a child at (10, 10) lands
// at (113, 83). The caller must hold the table's lock.
RECT WindowTable::ScreenRectOf(const Window& window) {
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
    return ce::api::Enter(
        "GetWindowRect", FALSE,
        [&](BOOL& result) -> DWORD {
            return WithWindow(hWnd, [&](WindowTable& table, Window& window) -> DWORD {
                // Tested after the look-up, so a bad handle is reported ahead of a null pointer.
                if (lpRect == nullptr) return ERROR_INVALID_PARAMETER;
                *lpRect = table.ScreenRectOf(window);
                result = TRUE;
                return ERROR_SUCCESS;
            });
        },
        CE_ARGS(Hex(hWnd)));
}

extern "C" BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    return ce::api::Enter(
        "GetClientRect", FALSE,
        [&](BOOL& result) -> DWORD {
            return WithWindow(hWnd, [&](WindowTable&, Window& window) -> DWORD {
                if (lpRect == nullptr) return ERROR_INVALID_PARAMETER;
                RECT insets = FrameInsets(window.style);
                // A captioned window of 100 by 50 has a client area of 94 by 24. One smaller than
                // its frame would come out negative, so both sizes stop at 0.
                LONG width = window.rect.right - window.rect.left - insets.left - insets.right;
                LONG height = window.rect.bottom - window.rect.top - insets.top - insets.bottom;
                *lpRect = RECT{0, 0, std::max<LONG>(width, 0), std::max<LONG>(height, 0)};
                result = TRUE;
                return ERROR_SUCCESS;
            });
        },
        CE_ARGS(Hex(hWnd)));
}

namespace {

// Changes the stored rectangle and style without sending any message. For a child, X and Y are
// relative to the parent's client area.
DWORD SetPos(HWND hWnd, int X, int Y, int cx, int cy, UINT uFlags) {
    return WithWindow(hWnd, [&](WindowTable&, Window& window) -> DWORD {
        RECT& rect = window.rect;
        // Moving carries the old size along, so a move with SWP_NOSIZE leaves width and height
        // intact.
        if (!(uFlags & SWP_NOMOVE)) {
            LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
            rect = RECT{X, Y, X + width, Y + height};
        }
        // Runs after the move because the new right and bottom are measured from the new left and
        // top. A negative size becomes 0, which keeps the rectangle from turning inside out.
        if (!(uFlags & SWP_NOSIZE)) {
            rect.right = rect.left + std::max(cx, 0);
            rect.bottom = rect.top + std::max(cy, 0);
        }
        if (uFlags & SWP_SHOWWINDOW) window.style |= WS_VISIBLE;
        if (uFlags & SWP_HIDEWINDOW) window.style &= ~WS_VISIBLE;
        // Only a window without a parent can become active, and it does so on the queue of the
        // thread that made it, not the caller's.
        if ((uFlags & SWP_SHOWWINDOW) && !(uFlags & SWP_NOACTIVATE) && window.parent == nullptr)
            window.queue->active = hWnd;
        Touch();
        return ERROR_SUCCESS;
    });
}

// Shows or hides a window; *wasVisible is its visibility before.
DWORD Show(HWND hWnd, int nCmdShow, BOOL* wasVisible) {
    bool show = nCmdShow != SW_HIDE;
    DWORD error = WithWindow(hWnd, [&](WindowTable&, Window& window) -> DWORD {
        *wasVisible = (window.style & WS_VISIBLE) != 0;
        return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS) return error;
    if ((*wasVisible != FALSE) != show) SendMessageW(hWnd, WM_SHOWWINDOW, show, 0);
    // WM_SHOWWINDOW's handler may have destroyed the window: that is no error.
    WithWindow(hWnd, [&](WindowTable& table, Window& window) {
        if (show)
            window.style |= WS_VISIBLE;
        else
            window.style &= ~WS_VISIBLE;
        ThreadQueue* queue = window.queue.get();
        bool activates = nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE;
        if (window.parent == nullptr && show && activates) queue->active = hWnd;
        if (!show && queue->active == hWnd) {
            Window* owner = table.Find(window.owner);
            queue->active = owner != nullptr && (owner->style & WS_VISIBLE) ? owner->hwnd : nullptr;
        }
        if (!show && queue->focus != nullptr && table.IsDescendant(hWnd, queue->focus))
            queue->focus = nullptr;
        Touch();
    });
    return ERROR_SUCCESS;
}

// Enables or disables a window; *wasDisabled is its state before. Disabling takes
// the focus from the calling thread only, when it is in the window's tree: the
// focus of another thread stays where it is.
DWORD Enable(HWND hWnd, BOOL bEnable, BOOL* wasDisabled) {
    bool loseFocus = false;
    ThreadQueue* caller = ThreadQueue::CurrentIfAny();
    DWORD error = WithWindow(hWnd, [&](WindowTable& table, Window& window) -> DWORD {
        *wasDisabled = (window.style & WS_DISABLED) != 0;
        if (bEnable)
            window.style &= ~WS_DISABLED;
        else
            window.style |= WS_DISABLED;
        loseFocus = !bEnable && caller != nullptr && caller->focus != nullptr &&
                    table.IsDescendant(hWnd, caller->focus);
        Touch();
        return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS) return error;
    if (loseFocus) ChangeFocus(nullptr);
    if ((*wasDisabled != FALSE) != !bEnable) SendMessageW(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                                    UINT uFlags) {
    return ce::api::Enter(
        "SetWindowPos", FALSE,
        [&](BOOL& result) -> DWORD {
            result = TRUE;
            return SetPos(hWnd, X, Y, cx, cy, uFlags);
        },
        CE_ARGS(Hex(hWnd), Hex(hWndInsertAfter), Dec(X), Dec(Y), Dec(cx), Dec(cy), Hex(uFlags)));
}

// A SetWindowPos call, as in Win32: its fault and its trace line come with it.
extern "C" BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    return ce::api::Enter(
        "MoveWindow", FALSE,
        [&](BOOL& result) -> DWORD {
            result = SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
            return result ? ERROR_SUCCESS : GetLastError();
        },
        CE_ARGS(Hex(hWnd), Dec(X), Dec(Y), Dec(nWidth), Dec(nHeight), Dec(bRepaint)));
}

// The result is the earlier visibility, not success: showing a hidden window returns FALSE.
extern "C" BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    return ce::api::Enter(
        "ShowWindow", FALSE, [&](BOOL& wasVisible) -> DWORD { return Show(hWnd, nCmdShow, &wasVisible); },
        CE_ARGS(Hex(hWnd), Dec(nCmdShow)));
}

extern "C" BOOL WINAPI IsWindowVisible(HWND hWnd) {
    return ce::api::Infallible(
        "IsWindowVisible",
        [&] {
            return WithWindow(hWnd, FALSE, [&](WindowTable& table, Window& window) {
                BOOL visible = TRUE;
                for (Window* w = &window; w != nullptr; w = table.Find(w->parent))
                    if (!(w->style & WS_VISIBLE)) visible = FALSE;
                return visible;
            });
        },
        CE_ARGS(Hex(hWnd)));
}

extern "C" BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
    return ce::api::Enter(
        "EnableWindow", FALSE,
        [&](BOOL& wasDisabled) -> DWORD { return Enable(hWnd, bEnable, &wasDisabled); },
        CE_ARGS(Hex(hWnd), Dec(bEnable)));
}

extern "C" BOOL WINAPI IsWindowEnabled(HWND hWnd) {
    return ce::api::Enter(
        "IsWindowEnabled", FALSE,
        [&](BOOL& enabled) -> DWORD {
            return WithWindow(hWnd, [&](WindowTable&, Window& window) -> DWORD {
                // Only the window's own bit counts; a disabled parent makes no difference here.
                enabled = !(window.style & WS_DISABLED);
                return ERROR_SUCCESS;
            });
        },
        CE_ARGS(Hex(hWnd)));
}
