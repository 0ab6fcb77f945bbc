// Input injection and window snapshots for displays, the control socket and
// tests. Internal to the CE layer. Every function here is thread-safe; input is
// delivered through the UI thread's queue as the messages a person's input makes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ce::user {

enum class Key { Escape, Enter, Space, Tab };

// Input goes where a person's would: a disabled window (or one inside a disabled
// window, such as the owner of a running modal dialog) takes none, and the
// injection fails with ERROR_ACCESS_DENIED. A queue without room for all of an
// input's messages takes none of them: the injection fails with
// ERROR_NOT_ENOUGH_QUOTA, and no button is left pressed by a lone down message.

// A click on a control (WM_LBUTTONDOWN and WM_LBUTTONUP at its centre): a button
// sends BN_CLICKED to its parent. Fails (false, ERROR_INVALID_WINDOW_HANDLE) for
// a window that is gone.
bool InjectClick(HWND control);
// A key press (WM_KEYDOWN, WM_KEYUP) to the focused window of the active dialog,
// or to the dialog itself when nothing in it has the focus; the dialog manager
// makes Esc IDCANCEL, Enter the default button's id, Space a click of the
// focused button, Tab a move of the focus. Fails (false,
// ERROR_INVALID_WINDOW_HANDLE) when no modal dialog runs.
bool InjectKey(Key key);
// One key going down, or coming up, as the display saw it, to the same window as
// InjectKey's. A key-down while the key is already down (`repeat`, the keyboard's
// auto-repeat) carries the previous-state bit (bit 30 of lParam), as Win32's
// WM_KEYDOWN does, so a push button pressed with Space clicks once, on the
// release. An auto-repeated Enter is dropped here: the dialog manager turns each
// Enter key-down into the default button's command, and a held key switching the
// radio over and over is never what a person means (the call succeeds and posts
// nothing).
bool InjectKeyDown(Key key, bool repeat);
bool InjectKeyUp(Key key);
// The window's close box: WM_CLOSE (a dialog turns it into IDCANCEL).
bool InjectClose(HWND window);

struct WindowInfo {
    HWND hwnd = nullptr;
    std::string className;  // "dialog", "button", "static"
    int id = 0;
    std::u16string text;
    RECT rect{};    // screen coordinates
    RECT client{};  // the client area, screen coordinates
    LONG style = 0;
    bool visible = false;  // WS_VISIBLE on the window and all its parents
    bool enabled = true;
    bool focused = false;
    bool isDefault = false;  // BS_DEFPUSHBUTTON
    HWND owner = nullptr;
    HWND parent = nullptr;
    HICON iconBig = nullptr;
    HICON iconSmall = nullptr;
    // The window's font (a control's WM_SETFONT, a dialog's template font) in
    // points and its dialog base units; 0 and the system's units without one.
    int fontPoints = 0;
    SIZE baseUnits{8, 16};
};

// Every window, top-level windows in creation order each followed by its children.
std::vector<WindowInfo> SnapshotWindows();
// A child of `dialog` by control ID, as the first of SnapshotWindows' entries with
// that parent and ID would describe it (without copying any window's text).
struct ControlState {
    HWND hwnd = nullptr;
    bool visible = false;  // WS_VISIBLE on the window and all its parents
    bool enabled = true;
};
// False when `dialog` has no child with control ID `id`.
bool FindControl(HWND dialog, int id, ControlState* out);
// The dialog of the innermost running modal loop, or null.
HWND ActiveDialog();
// Grows by one for every change a display would show.
uint64_t StateGeneration();
// The dialog base units of a font of this many points: what a display measures
// its own font against.
SIZE FontBaseUnits(int points);

}  // namespace ce::user
