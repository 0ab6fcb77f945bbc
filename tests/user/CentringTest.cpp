// What centring a dialog relies on: the owner, its style, the work area, window
// rectangles, and SetWindowPos moving without resizing or activating.
#include <windows.h>

#include <gtest/gtest.h>

#include "Templates.h"
#include "UserTest.h"

#include <functional>

namespace {

// Runs a modal dialog for each case and records, from inside WM_INITDIALOG, what the window calls
// report there. RunWith stores a lambda in g_onInit, the dialog procedure Probe calls it and ends
// the dialog with 1, and the filled Seen goes back to the test. The lambda captures RunWith's
// locals by reference, so it must not be called after RunWith returns, and every run sets it anew.
std::function<void(HWND)> g_onInit;

INT_PTR CALLBACK Probe(HWND hwnd, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    g_onInit(hwnd);
    // Ending inside WM_INITDIALOG finishes the run without any input and before the dialog would
    // be shown.
    EndDialog(hwnd, 1);
    return TRUE;
}

struct Seen {
    HWND owner = nullptr;
    LONG ownerStyle = 0;
    RECT before{}, after{};
    BOOL moved = FALSE;
    HWND activeAfter = nullptr;
    // Starts TRUE, so a run whose callback was never reached fails the "not shown" check.
    BOOL visibleAfter = TRUE;
};

Seen RunWith(HWND owner, int x, int y) {
    Seen seen;
    g_onInit = [&](HWND h) {
        seen.owner = GetWindow(h, GW_OWNER);
        if (seen.owner != nullptr) seen.ownerStyle = GetWindowLongW(seen.owner, GWL_STYLE);
        GetWindowRect(h, &seen.before);
        // The -1 sizes have to be ignored because of SWP_NOSIZE; if they were used, the width and
        // height comparison would fail.
        seen.moved = SetWindowPos(h, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        GetWindowRect(h, &seen.after);
        seen.activeAfter = GetActiveWindow();
        seen.visibleAfter = IsWindowVisible(h);
    };
    usertest::TemplateBlock block(usertest::MainDialog());
    EXPECT_EQ(1, DialogBoxIndirectParamW(nullptr, block.get(), owner, Probe, 0));
    return seen;
}

TEST(Centring, TheOwnerAndItsVisibility) {
    HWND hidden = usertest::MakeTopLevel(WS_OVERLAPPED);
    HWND shown = usertest::MakeTopLevel(WS_OVERLAPPED | WS_VISIBLE);
    static const struct {
        const char* what;
        int owner;  // -1 none, 0 hidden, 1 visible
        bool visible;
    } kCases[] = {{"no owner", -1, false}, {"hidden owner", 0, false}, {"visible owner", 1, true}};
    HWND owners[] = {hidden, shown};
    for (const auto& c : kCases) {
        Seen seen = RunWith(c.owner < 0 ? nullptr : owners[c.owner], 10, 10);
        EXPECT_EQ(c.owner < 0 ? nullptr : owners[c.owner], seen.owner) << c.what;
        if (c.owner >= 0) {
            EXPECT_EQ(c.visible, (seen.ownerStyle & WS_VISIBLE) != 0) << c.what;
        }
    }
    DestroyWindow(hidden);
    DestroyWindow(shown);
}

TEST(Centring, SetWindowPosMovesWithoutResizingActivatingOrShowing) {
    // The negative pair checks that a position partly off the screen is kept as given and not
    // clamped to 0.
    static const struct { int x, y; } kCases[] = {{38, 98}, {0, 0}, {-20, -30}, {200, 300}};
    for (const auto& c : kCases) {
        Seen seen = RunWith(nullptr, c.x, c.y);
        ASSERT_TRUE(seen.moved);
        EXPECT_EQ(c.x, seen.after.left);
        EXPECT_EQ(c.y, seen.after.top);
        EXPECT_EQ(seen.before.right - seen.before.left, seen.after.right - seen.after.left);
        EXPECT_EQ(seen.before.bottom - seen.before.top, seen.after.bottom - seen.after.top);
        EXPECT_EQ(nullptr, seen.activeAfter) << "not activated";
        EXPECT_FALSE(seen.visibleAfter) << "not shown";
    }
}

TEST(Centring, TheOwnersRectangleAndTheWorkArea) {
    HWND owner = usertest::MakeTopLevel(WS_OVERLAPPED | WS_VISIBLE);  // 10, 20, 100 x 50
    RECT r;
    ASSERT_TRUE(GetWindowRect(owner, &r));
    EXPECT_EQ(10, r.left);
    EXPECT_EQ(20, r.top);
    // Right and bottom are exclusive: 10 + 100 = 110 and 20 + 50 = 70.
    EXPECT_EQ(110, r.right);
    EXPECT_EQ(70, r.bottom);
    RECT work;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), work.right);
    // The work area has the screen's full width but ends above its bottom edge.
    EXPECT_LT(work.bottom, GetSystemMetrics(SM_CYSCREEN));
    DestroyWindow(owner);
}

}  // namespace
