// The predefined static class: text kept with its SS_LEFT/SS_CENTER/SS_RIGHT style.
#include "user/WindowManager.h"

namespace ce::user {

LRESULT ControlFontMessage(HWND hwnd, UINT message, WPARAM wParam) {
    return WithWindow(hwnd, 0, [&](WindowTable&, Window& window) -> LRESULT {
        // Both font messages arrive here; whatever is not WM_GETFONT stores wParam, so a caller
        // must pass only the two.
        if (message == WM_GETFONT) return reinterpret_cast<LRESULT>(window.font);
        window.font = reinterpret_cast<HFONT>(wParam);
        return 0;
    });
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_SETFONT:
    case WM_GETFONT: return ControlFontMessage(hwnd, message, wParam);
    // Text lives in the window record, so setting and getting it is left to the default procedure.
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace ce::user
