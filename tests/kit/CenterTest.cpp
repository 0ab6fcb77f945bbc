// CWindow::CenterWindow on top-level windows of a known size, over the
// headless screen's work area (240 x 320 less a 26-pixel taskbar).
#include <gtest/gtest.h>
#include <windows.h>

#include "Window.h"

namespace {

// The expected positions in the table below are worked out from this rectangle, so the test first
// asserts that the screen really reports it; on another screen size the numbers would mean
// nothing.
const RECT kWorkArea = {0, 0, 240, 294};

enum class Owner { None, Hidden, Visible };

// Makes a popup of exactly the size of r. WS_POPUP makes the window passed as parent an owner
// instead, which is the relation CenterWindow is tested on.
HWND MakeWindow(const RECT& r, DWORD style, HWND owner) {
    // A function-local static runs the lambda once per process. Registering the same class name
    // again would fail and give a zero atom.
    static const ATOM kClass = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = u"KitCenterTest";
        return RegisterClassW(&wc);
    }();
    EXPECT_NE(0, kClass);
    return CreateWindowExW(0, u"KitCenterTest", u"", WS_POPUP | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, owner, NULL, GetModuleHandleW(NULL), NULL);
}

TEST(CenterWindow, CentresOverOwnerOrWorkAreaAndStaysInside) {
    RECT area = {};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    ASSERT_TRUE(area.left == kWorkArea.left && area.top == kWorkArea.top && area.right == kWorkArea.right &&
                area.bottom == kWorkArea.bottom)
        << "run with the default headless screen";

    // Worked rows: without an owner, 100 x 60 gives 240/2 - 100/2 = 70 and 294/2 - 60/2 = 117.
    // Over the owner {150, 250, 250, 330} the centre is (200, 290), so the window would span
    // 150..250 by 260..320; it is pushed back to 240 - 100 = 140 and 294 - 60 = 234. A window
    // larger than the area ends at 0, 0, so the left and top edges win over the right and bottom
    // ones.
    const struct {
        const char* what;
        Owner owner;
        RECT ownerRect;
        int cx, cy;
        int left, top;  // expected
    } cases[] = {
        {"no owner", Owner::None, {}, 100, 60, 70, 117},
        {"no owner, odd size: half rounds toward zero", Owner::None, {}, 101, 61, 70, 117},
        {"hidden owner: the work area", Owner::Hidden, {150, 200, 250, 300}, 100, 60, 70, 117},
        {"visible owner", Owner::Visible, {20, 30, 120, 90}, 60, 40, 40, 40},
        {"visible owner, pushed left", Owner::Visible, {150, 100, 250, 200}, 100, 60, 140, 120},
        {"visible owner, pushed left and up", Owner::Visible, {150, 250, 250, 330}, 100, 60, 140, 234},
        {"visible owner off the top left", Owner::Visible, {-100, -80, 0, 0}, 60, 40, 0, 0},
        {"visible owner partly off the left", Owner::Visible, {-21, 10, 40, 50}, 20, 10, 0, 25},
        {"larger than the work area", Owner::None, {}, 300, 400, 0, 0},
        {"larger, over a visible owner", Owner::Visible, {200, 250, 240, 294}, 300, 400, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HWND owner = NULL;
        if (c.owner != Owner::None)
            owner = MakeWindow(c.ownerRect, c.owner == Owner::Visible ? WS_VISIBLE : 0, NULL);
        // No row expects position 5, 7, so a CenterWindow that moves nothing cannot pass.
        RECT start = {5, 7, 5 + c.cx, 7 + c.cy};
        CWindow wnd(MakeWindow(start, 0, owner));
        ASSERT_NE(nullptr, wnd.m_hWnd);
        ASSERT_EQ(owner, GetWindow(wnd, GW_OWNER));

        EXPECT_TRUE(wnd.CenterWindow());
        RECT r = {};
        ASSERT_TRUE(wnd.GetWindowRect(&r));
        EXPECT_EQ(c.left, r.left);
        EXPECT_EQ(c.top, r.top);
        EXPECT_EQ(c.cx, r.right - r.left) << "size unchanged";
        EXPECT_EQ(c.cy, r.bottom - r.top);

        // Detach hands the handle back for destruction. The owned window goes first, because
        // destroying an owner destroys its owned windows too.
        DestroyWindow(wnd.Detach());
        if (owner) DestroyWindow(owner);
    }
}

// Covers both kinds of unusable wrapper: one that still holds the handle of a destroyed window,
// and one that never held a handle.
TEST(CenterWindow, FailsOnAWindowThatIsGone) {
    CWindow gone(MakeWindow(RECT{0, 0, 10, 10}, 0, NULL));
    ASSERT_TRUE(DestroyWindow(gone));
    EXPECT_FALSE(gone.CenterWindow());
    EXPECT_FALSE(CWindow().CenterWindow());
}

}  // namespace
