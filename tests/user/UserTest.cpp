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
    return CreateWindowExW(0, TestClass(), TEXT("top"), style, 10, 20, 100, 50, owner, nullptr,
                           nullptr, nullptr);
}

HWND MakeChild(HWND parent, int id, DWORD style) {
    return CreateWindowExW(0, TestClass(), TEXT("child"), style, 1, 2, 30, 10, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

namespace {

std::string Describe(int window, UINT message, WPARAM wParam) {
    char line[64];
    std::snprintf(line, sizeof line, "  [%d] 0x%04x wParam 0x%llx\n", window, message,
                  static_cast<unsigned long long>(wParam));
    return line;
}

}  // namespace

std::string CompareSequence(const std::vector<ce::user::LoggedMessage>& log,
                            const std::vector<HWND>& windows,
                            const std::vector<Expected>& expected) {
    auto index = [&windows](HWND hwnd) {
        for (size_t i = 0; i < windows.size(); ++i)
            if (windows[i] == hwnd) return static_cast<int>(i);
        return -1;
    };
    bool same = log.size() == expected.size();
    for (size_t i = 0; same && i < log.size(); ++i) {
        const Expected& e = expected[i];
        same = index(log[i].hwnd) == e.window && log[i].message == e.message &&
               (e.anyWParam || log[i].wParam == e.wParam);
    }
    if (same) return "";
    std::string text = "expected:\n";
    for (const Expected& e : expected) text += Describe(e.window, e.message, e.wParam);
    text += "got:\n";
    for (const auto& m : log) text += Describe(index(m.hwnd), m.message, m.wParam);
    return text;
}

}  // namespace usertest
