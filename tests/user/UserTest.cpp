/*
 * Makes plain windows for tests and compares a message log with a table of expected rows. Both
 * window makers go through TestClass, which registers the class on first use, so a test needs no
 * set-up call. CompareSequence turns handles into indices, so the rows can be written without
 * knowing handle values, and prints both sides in one format when they differ.
 */
#include "UserTest.h"

#include <cstdio>

namespace usertest {

LPCWSTR TestClass() {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = TEXT("UserTestWindow");
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    return TEXT("UserTestWindow");
}

HWND MakeTopLevel(DWORD style, HWND owner) {
    return CreateWindowExW(0, TestClass(), TEXT("top"), style, 10, 20, 100, 50, owner, nullptr, nullptr,
                           nullptr);
}

// For a child window the menu argument of CreateWindowExW carries the control id.
HWND MakeChild(HWND parent, int id, DWORD style) {
    return CreateWindowExW(0, TestClass(), TEXT("child"), style, 1, 2, 30, 10, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

namespace {

const char* Name(How how) {
    switch (how) {
    case How::Sent: return "sent";
    case How::Posted: return "posted";
    case How::Called: return "called";
    // How::Any prints nothing, as such a row makes no claim.
    default: return "";
    }
}

How Of(ce::user::Delivery how) {
    switch (how) {
    case ce::user::Delivery::Sent: return How::Sent;
    case ce::user::Delivery::Posted: return How::Posted;
    default: return How::Called;
    }
}

std::string Describe(int window, UINT message, WPARAM wParam, How how) {
    char line[80];
    std::snprintf(line, sizeof line, "  [%d] 0x%04x wParam 0x%llx %s\n", window, message,
                  static_cast<unsigned long long>(wParam), Name(how));
    return line;
}

}  // namespace

std::string CompareSequence(const std::vector<ce::user::LoggedMessage>& log, const std::vector<HWND>& windows,
                            const std::vector<Expected>& expected) {
    auto index = [&windows](HWND hwnd) {
        for (size_t i = 0; i < windows.size(); ++i)
            if (windows[i] == hwnd) return static_cast<int>(i);
        // A window the test did not name shows as [-1] and matches no row with a real index.
        return -1;
    };
    // Equal lengths are settled first, so expected[i] stays in range in the loop.
    bool same = log.size() == expected.size();
    for (size_t i = 0; same && i < log.size(); ++i) {
        const Expected& e = expected[i];
        same = index(log[i].hwnd) == e.window && log[i].message == e.message &&
               (e.anyWParam || log[i].wParam == e.wParam) && (e.how == How::Any || e.how == Of(log[i].how));
    }
    if (same) return "";
    std::string text = "expected:\n";
    // A row with anyWParam still prints its stored wParam, 0x0 by default, though it was not
    // compared.
    for (const Expected& e : expected) text += Describe(e.window, e.message, e.wParam, e.how);
    text += "got:\n";
    for (const auto& m : log) text += Describe(index(m.hwnd), m.message, m.wParam, Of(m.how));
    return text;
}

}  // namespace usertest
