// Helpers of the window manager's tests: a plain window class and message
// sequences compared as tables.
#pragma once

#include <windows.h>

#include "user/MessageLog.h"

#include <string>
#include <vector>

namespace usertest {

// "UserTestWindow": DefWindowProcW, registered on first use.
LPCWSTR TestClass();
HWND MakeTopLevel(DWORD style = WS_OVERLAPPED, HWND owner = nullptr);
HWND MakeChild(HWND parent, int id, DWORD style = WS_CHILD | WS_VISIBLE);

// One expected message: which window (an index into the windows a test names),
// the message, and wParam unless anyWParam.
// Unset: the row does not say how the message came.
enum class How { Any, Sent, Posted, Called };

struct Expected {
    int window;
    UINT message;
    WPARAM wParam = 0;
    bool anyWParam = true;
    How how = How::Any;
};

// "" when `log` is exactly `expected` over `windows`; else both sequences, for the failure text.
std::string CompareSequence(const std::vector<ce::user::LoggedMessage>& log, const std::vector<HWND>& windows,
                            const std::vector<Expected>& expected);

}  // namespace usertest
