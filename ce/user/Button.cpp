// The predefined button class: push and default push buttons.
#include "user/WindowManager.h"

namespace ce::user {
namespace {

constexpr LPARAM kKeyWasDown = 0x40000000;  // a key message's previous-state bit

void Notify(HWND button) {
    HWND parent = nullptr;
    int id = 0;
    WithWindow(button, [&](WindowTable&, Window& window) {
        parent = window.parent;
        id = window.id;
    });
    if (parent != nullptr)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Sets the pushed state; true when it was set before.
bool Push(HWND button, bool pushed) {
    return WithWindow(button, false, [&](WindowTable&, Window& window) {
        bool was = window.pushed;
        window.pushed = pushed;
        if (was != pushed) Touch();
        return was;
    });
}

}  // namespace

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GETDLGCODE: {
        LONG style = GetWindowLongW(hwnd, GWL_STYLE);
        return DLGC_BUTTON |
               ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    }
    case WM_LBUTTONDOWN:
        Push(hwnd, true);
        SetFocus(hwnd);
        return 0;
    case WM_LBUTTONUP:
        if (Push(hwnd, false)) Notify(hwnd);
        return 0;
    case WM_KEYDOWN:
        // Pushed on the key's first down only: an auto-repeat (previous-state bit
        // set) of a Space held since before the focus came here pushes nothing.
        if (wParam == VK_SPACE && (lParam & kKeyWasDown) == 0) Push(hwnd, true);
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE && Push(hwnd, false)) Notify(hwnd);
        return 0;
    case WM_KILLFOCUS: Push(hwnd, false); return 0;
    case BM_CLICK:
        SendMessageW(hwnd, WM_LBUTTONDOWN, 0, 0);
        SendMessageW(hwnd, WM_LBUTTONUP, 0, 0);
        return 0;
    case BM_GETSTATE:
        return WithWindow(hwnd, LRESULT(0), [&](WindowTable&, Window& window) -> LRESULT {
            return (window.pushed ? BST_PUSHED : 0) | (window.queue->focus == hwnd ? BST_FOCUS : 0);
        });
    case BM_SETSTATE: Push(hwnd, wParam != 0); return 0;
    case BM_SETSTYLE:
        WithWindow(hwnd, [&](WindowTable&, Window& window) {
            window.style = (window.style & ~BS_TYPEMASK) | (wParam & BS_TYPEMASK);
            Touch();
        });
        return 0;
    case WM_SETFONT:
    case WM_GETFONT: return ControlFontMessage(hwnd, message, wParam);
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace ce::user
