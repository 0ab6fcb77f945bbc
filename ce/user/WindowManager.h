// The window manager's state. Internal to ce/user.
//
// One table holds every window; an HWND carries a slot and a generation, so a
// destroyed window's value never reaches a window made later (base/SlotTable.h).
// The table is reachable only inside TheWindows().With(fn) or WithWindow (below),
// which hold its lock; the lock also guards every ThreadQueue's focus and active
// window. Nobody holds it while a window or dialog procedure runs. Lock order: the
// table's lock, then a queue's own mutex.
#pragma once

#include <windows.h>

#include "base/Locked.h"
#include "base/SlotTable.h"
#include "user/MessageLog.h"
#include "user/Queue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace ce::user {

// Non-client sizes in pixels (SM_CYCAPTION, SM_CXDLGFRAME, SM_CXBORDER).
constexpr int kCaptionHeight = 20;
constexpr int kDialogFrame = 3;
constexpr int kBorder = 1;

enum class ClassKind { Custom, Dialog, Button, Static };

struct WindowClass {
    std::u16string name;
    ATOM atom = 0;
    WNDPROC proc = nullptr;
    ClassKind kind = ClassKind::Custom;
};

struct DialogState {
    DLGPROC proc = nullptr;
    LONG_PTR msgResult = 0;
    LONG user = 0;
    HFONT font = nullptr;
    SIZE baseUnits{8, 16};
    bool ended = false;
    INT_PTR result = 0;
    // From DM_SETDEFID, or fixed when WM_NEXTDLGCTL first moves the default
    // style; 0: the first BS_DEFPUSHBUTTON child.
    int defId = 0;
    HWND savedFocus = nullptr;
};

struct Window {
    HWND hwnd = nullptr;
    const WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    std::shared_ptr<ThreadQueue> queue;  // the thread that made the window
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    HWND parent = nullptr;       // children only
    HWND owner = nullptr;        // top-level windows only
    std::vector<HWND> children;  // creation order
    RECT rect{};                 // children: in the parent's client area; top-level: screen
    std::u16string text;
    HICON iconBig = nullptr;
    HICON iconSmall = nullptr;
    HFONT font = nullptr;
    LONG userData = 0;
    bool destroying = false;
    bool pushed = false;  // buttons
    std::unique_ptr<DialogState> dialog;
};

struct WindowTable {
    // HWND values: a 19-bit generation above a 12-bit slot (1..4095), so a value is
    // a positive 32-bit number; a freed slot waits until 64 others are free.
    SlotTable<std::unique_ptr<Window>, 12, 19, 1, 64> windows;
    std::vector<HWND> topLevels;   // creation order
    std::vector<HWND> modalStack;  // dialogs of running modal loops, innermost last

    // The live window, or null (ERROR_INVALID_WINDOW_HANDLE to the caller).
    Window* Find(HWND hwnd);
    // Top-level ancestor of a window (itself when top-level); null for a bad handle.
    HWND TopLevelOf(HWND hwnd);
    bool IsDescendant(HWND ancestor, HWND hwnd);  // true when equal
    // The screen rectangle of a window.
    RECT ScreenRectOf(const Window& window);
};

// Created on first use and never destroyed: windows may be touched during exit.
Locked<WindowTable>& TheWindows();

// One window's state, under the table's lock: WithWindow(hWnd, ...) runs
// fn(table, window) for the live window hWnd (fn may look up others through table).
//  - fn returns DWORD: its error, or ERROR_INVALID_WINDOW_HANDLE when hWnd names no
//    live window;
//  - fn returns void: nothing, and fn does not run when hWnd names no live window;
//  - WithWindow(hWnd, missing, fn): what fn returns, or `missing`.
// Use WithWindow wherever the work starts from one window named by its HWND;
// TheWindows().With only where no single window is the subject: the modal stack, a
// thread's focus and active window, a window being made or freed (both relink the
// table), every window of a thread, or a walk up the parents (TopLevelOf,
// IsDescendant) that decides the answer whatever the starting window is.
// (`missing` takes fn's result type: common_type<R>::type is not deduced.)
template <typename Fn, typename R = std::invoke_result_t<Fn&, WindowTable&, Window&>>
R WithWindow(HWND hWnd, typename std::common_type<R>::type missing, Fn&& fn) {
    return TheWindows().With([&](WindowTable& table) -> R {
        Window* window = table.Find(hWnd);
        return window != nullptr ? fn(table, *window) : missing;
    });
}

template <typename Fn>
auto WithWindow(HWND hWnd, Fn&& fn) {
    using R = std::invoke_result_t<Fn&, WindowTable&, Window&>;
    static_assert(std::is_same_v<R, DWORD> || std::is_void_v<R>,
                  "give the value for a missing window: WithWindow(hWnd, missing, fn)");
    return TheWindows().With([&](WindowTable& table) -> R {
        Window* window = table.Find(hWnd);
        if constexpr (std::is_void_v<R>) {
            if (window != nullptr) fn(table, *window);
        } else {
            return window != nullptr ? fn(table, *window) : DWORD(ERROR_INVALID_WINDOW_HANDLE);
        }
    });
}

// Whether hWnd names a live window.
inline bool IsLive(HWND hWnd) {
    return WithWindow(hWnd, false, [](WindowTable&, Window&) { return true; });
}

// WM_SETFONT / WM_GETFONT of a control: the font is kept on the window.
LRESULT ControlFontMessage(HWND hwnd, UINT message, WPARAM wParam);

// Grows on every change a display would show.
void Touch();
uint64_t Generation();

// Calls the window's procedure on this thread (with no lock held) and records
// the message in the message log as delivered `how`. 0 when the window is gone.
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Delivery how = Delivery::Called);

// CallProc with the procedure already looked up.
LRESULT CallKnownProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Delivery how);

// What SendMessageW does, without its trace: ERROR_INVALID_WINDOW_HANDLE when the
// window is gone. One look-up in the window table when the window is this thread's.
DWORD SendTo(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// Frees, without sending anything, every window the queue's thread made.
void FreeWindowsOf(ThreadQueue* queue);

// The non-client frame of a window with this style: left/top/right/bottom insets.
RECT FrameInsets(DWORD style);

// Predefined classes and their procedures.
const WindowClass* FindClass(LPCWSTR name);  // by name or MAKEINTATOM; case-blind
LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Atoms shared by registered messages and classes (0xC000..0xFFFF).
DWORD AddAtom(const std::u16string& name, ATOM* atom);
ATOM FindAtom(const std::u16string& name);

// Focus of the calling thread; SetFocus without its checks and traces.
HWND ChangeFocus(HWND hwnd);
// Next or previous WS_TABSTOP child of a dialog, visible and enabled, after `from`
// (null: the first one); wraps around. Null when there is none.
HWND NextTabStop(HWND dialog, HWND from, bool previous);
// Where a dialog's focus starts: its first tab stop, else (no control has
// WS_TABSTOP) its first visible and enabled control. Null when there is none.
HWND FirstFocus(HWND dialog);

// Dialog units of a font: the base units (average character width and height).
SIZE BaseUnitsFor(const std::u16string& face, int points);
HFONT FontFor(const std::u16string& face, int points);
// The size in points of a font from FontFor; 0 for null.
int FontPoints(HFONT font);

}  // namespace ce::user
