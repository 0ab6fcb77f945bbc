// Windows: handles, destruction, relations, longs, texts, icons, focus, positions.
#include <windows.h>

#include <gtest/gtest.h>

#include "UserTest.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

using ce::user::MessageLog;
using usertest::CompareSequence;
using usertest::Expected;
using usertest::MakeChild;
using usertest::MakeTopLevel;

namespace {

// The error GetDlgItem leaves when the window has no direct child with the id.
constexpr DWORD kErrorControlIdNotFound = 1421;

// Each window is destroyed before the next is made, so a freed slot is there for the taking in
// every round; the handle value must still be new.
TEST(Window, StaleHandlesNeverReachALaterWindow) {
    std::set<HWND> old;
    for (int i = 0; i < 300; ++i) {
        HWND hwnd = MakeTopLevel();
        ASSERT_NE(nullptr, hwnd);
        EXPECT_EQ(0u, old.count(hwnd)) << "handle value reused at round " << i;
        ASSERT_TRUE(DestroyWindow(hwnd));
        old.insert(hwnd);
    }
    // Asked again at the end, when up to 299 later windows have come and gone: an old handle must
    // not have come back to life.
    for (HWND hwnd : old) ASSERT_FALSE(IsWindow(hwnd));
}

TEST(Window, BadHandlesFailWithInvalidWindowHandle) {
    HWND stale = MakeTopLevel();
    ASSERT_TRUE(DestroyWindow(stale));
    RECT rect;
    WCHAR text[8];
    // Each entry reduces its call to "did it succeed", so results as different as a BOOL, a
    // length, a handle and an LRESULT can all be expected to be false.
    static const struct {
        const char* what;
        bool (*call)(HWND, RECT*, WCHAR*);
    } kCalls[] = {
        {"DestroyWindow", [](HWND h, RECT*, WCHAR*) { return DestroyWindow(h) != FALSE; }},
        {"GetWindowRect", [](HWND h, RECT* r, WCHAR*) { return GetWindowRect(h, r) != FALSE; }},
        {"GetClientRect", [](HWND h, RECT* r, WCHAR*) { return GetClientRect(h, r) != FALSE; }},
        {"SetWindowPos",
         [](HWND h, RECT*, WCHAR*) { return SetWindowPos(h, nullptr, 0, 0, 1, 1, 0) != FALSE; }},
        {"SetWindowTextW", [](HWND h, RECT*, WCHAR*) { return SetWindowTextW(h, TEXT("x")) != FALSE; }},
        {"GetWindowTextW", [](HWND h, RECT*, WCHAR* t) { return GetWindowTextW(h, t, 8) != 0; }},
        {"GetWindowLongW", [](HWND h, RECT*, WCHAR*) { return GetWindowLongW(h, GWL_STYLE) != 0; }},
        {"SetWindowLongW", [](HWND h, RECT*, WCHAR*) { return SetWindowLongW(h, GWL_ID, 1) != 0; }},
        {"GetWindow", [](HWND h, RECT*, WCHAR*) { return GetWindow(h, GW_OWNER) != nullptr; }},
        {"GetDlgItem", [](HWND h, RECT*, WCHAR*) { return GetDlgItem(h, 1) != nullptr; }},
        {"SendMessageW", [](HWND h, RECT*, WCHAR*) { return SendMessageW(h, WM_USER, 0, 0) != 0; }},
        {"PostMessageW", [](HWND h, RECT*, WCHAR*) { return PostMessageW(h, WM_USER, 0, 0) != FALSE; }},
        {"SetFocus", [](HWND h, RECT*, WCHAR*) { return SetFocus(h) != nullptr; }},
        {"EndDialog", [](HWND h, RECT*, WCHAR*) { return EndDialog(h, 1) != FALSE; }},
    };
    // One handle that was once real and one made-up value; both must fail alike.
    for (HWND bad : {stale, reinterpret_cast<HWND>(0x12345678)}) {
        for (const auto& c : kCalls) {
            // Reset before each call, so an error left by the previous entry cannot pass for this
            // one's.
            SetLastError(0xdeadbeef);
            EXPECT_FALSE(c.call(bad, &rect, text)) << c.what;
            EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE), GetLastError()) << c.what;
        }
    }
}

// A top-level window of a class registered (once) as `registerAs` with `proc`,
// made by the name `createAs`: class names are case-blind.
HWND MakeWithProc(WNDPROC proc, LPCWSTR registerAs, LPCWSTR createAs) {
    // The result of the registration is not looked at: when the name is already taken the call
    // fails and the earlier class serves. The handle returned below tells the caller whether a
    // window could be made.
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = registerAs;
    RegisterClassW(&wc);
    return CreateWindowExW(0, createAs, nullptr, WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                           nullptr);
}

// During the parent's WM_DESTROY its children are still there.
HWND g_probeChild;
// Written by ProbeProc. The test sets it to FALSE first, so TRUE means that the procedure ran and
// found the child alive.
BOOL g_childAliveInParentDestroy;

LRESULT CALLBACK ProbeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The GetParent test narrows this to the one WM_DESTROY that matters, that of the probed
    // child's own parent. With g_probeChild null the procedure only passes messages on.
    if (message == WM_DESTROY && g_probeChild != nullptr && GetParent(g_probeChild) == hwnd)
        g_childAliveInParentDestroy = IsWindow(g_probeChild);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Owned windows go first; then every window of the tree gets WM_DESTROY, top
// down and siblings in z-order (creation order), before any gets WM_NCDESTROY,
// bottom up.
TEST(Window, DestroyTakesOwnedWindowsThenChildren) {
    HWND parent = MakeWithProc(ProbeProc, TEXT("UserTestProbe"), TEXT("usertestprobe"));
    ASSERT_NE(nullptr, parent);
    HWND sibling = MakeChild(parent, 4);  // first in z-order
    HWND child = MakeChild(parent, 1);
    HWND grandchild = MakeChild(child, 2);
    HWND owned = MakeTopLevel(WS_POPUP, child);  // owned by child's top-level window
    ASSERT_EQ(parent, GetWindow(owned, GW_OWNER));
    // Set before DestroyWindow, which sends its messages before it returns.
    g_probeChild = child;
    g_childAliveInParentDestroy = FALSE;

    // Logging starts only now, so that nothing from the set-up can appear in it.
    MessageLog log({WM_DESTROY, WM_NCDESTROY});
    ASSERT_TRUE(DestroyWindow(parent));
    // Windows: 0 parent, 1 child, 2 grandchild (under the child), 3 owned, 4 sibling.
    std::vector<Expected> expected = {
        {3, WM_DESTROY}, {3, WM_NCDESTROY}, {0, WM_DESTROY},   {4, WM_DESTROY},   {1, WM_DESTROY},
        {2, WM_DESTROY}, {4, WM_NCDESTROY}, {2, WM_NCDESTROY}, {1, WM_NCDESTROY}, {0, WM_NCDESTROY},
    };
    // The order of this list gives the indices used in the rows. Leaving out the owned window,
    // WM_DESTROY runs 0, 4, 1, 2 and WM_NCDESTROY 4, 2, 1, 0: the sibling comes first both times,
    // and the grandchild precedes its parent only on the way up.
    EXPECT_EQ("", CompareSequence(log.Messages(), {parent, child, grandchild, owned, sibling}, expected));
    EXPECT_TRUE(g_childAliveInParentDestroy);
    for (HWND hwnd : {parent, child, grandchild, owned, sibling}) EXPECT_FALSE(IsWindow(hwnd));
    // Handles in the global must not outlive the test, or a later window using ProbeProc would be
    // checked against a dead child.
    g_probeChild = nullptr;
}

TEST(Window, Relations) {
    HWND owner = MakeTopLevel();
    HWND popup = MakeTopLevel(WS_POPUP, owner);
    HWND overlapped = MakeTopLevel(WS_OVERLAPPED, owner);
    HWND first = MakeChild(owner, 10);
    HWND second = MakeChild(owner, 20);
    HWND inner = MakeChild(first, 30);
    ASSERT_TRUE(owner && popup && overlapped && first && second && inner);
    // `window` and `expected` are indices into the array below: 0 owner, 1 popup, 2 overlapped, 3
    // first, 4 second, 5 inner. The row {3, GW_CHILD, 5} therefore says that the first child of
    // `first` is `inner`.
    static const struct {
        const char* what;
        int window;
        UINT command;
        int expected;  // -1: null
    } kCases[] = {
        {"owner of an owned popup", 1, GW_OWNER, 0},
        {"owner of an owned overlapped window", 2, GW_OWNER, 0},
        {"a child has no owner", 3, GW_OWNER, -1},
        {"first child", 0, GW_CHILD, 3},
        {"no children", 4, GW_CHILD, -1},
        {"next sibling", 3, GW_HWNDNEXT, 4},
        {"last sibling has no next", 4, GW_HWNDNEXT, -1},
        {"previous sibling", 4, GW_HWNDPREV, 3},
        {"first sibling", 4, GW_HWNDFIRST, 3},
        {"last sibling", 3, GW_HWNDLAST, 4},
        {"child of a child", 3, GW_CHILD, 5},
    };
    // The order is part of the table above; moving an entry changes what the rows mean.
    HWND windows[] = {owner, popup, overlapped, first, second, inner};
    for (const auto& c : kCases)
        EXPECT_EQ(c.expected < 0 ? nullptr : windows[c.expected], GetWindow(windows[c.window], c.command))
            << c.what;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(nullptr, GetWindow(owner, 99));
    EXPECT_EQ(1418u, GetLastError());

    EXPECT_EQ(owner, GetParent(first));
    EXPECT_EQ(first, GetParent(inner));
    EXPECT_EQ(owner, GetParent(popup)) << "a popup's parent is its owner";
    // This window has an owner all the same, as GW_OWNER showed above; GetParent just does not
    // report it.
    EXPECT_EQ(nullptr, GetParent(overlapped));
    EXPECT_EQ(second, GetDlgItem(owner, 20));
    // Id 30 exists, but on `inner`, one level further down.
    EXPECT_EQ(nullptr, GetDlgItem(owner, 30)) << "only direct children";
    SetLastError(0xdeadbeef);
    EXPECT_EQ(nullptr, GetDlgItem(owner, 99));
    EXPECT_EQ(kErrorControlIdNotFound, GetLastError());
    EXPECT_EQ(20, GetDlgCtrlID(second));
    // A top-level window made without a menu has no id to give, hence 0.
    EXPECT_EQ(0, GetDlgCtrlID(owner));
    DestroyWindow(owner);
    // The popup was not destroyed by name: it went with its owner.
    EXPECT_FALSE(IsWindow(popup));
}

TEST(Window, Longs) {
    // Visible from the start, because the child's visibility, tested further down, also depends on
    // its parent's.
    HWND parent = MakeTopLevel(WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE);
    // Made without WS_VISIBLE, so that the style change below is what shows it.
    HWND child = MakeChild(parent, 7, WS_CHILD | WS_TABSTOP);
    // Equality, not a bit test: creation must not have added styles of its own.
    EXPECT_EQ(static_cast<LONG>(WS_CHILD | WS_TABSTOP), GetWindowLongW(child, GWL_STYLE));
    EXPECT_EQ(7, GetWindowLongW(child, GWL_ID));
    static const struct {
        int index;
        LONG value;
    } kCases[] = {
        {GWL_STYLE, static_cast<LONG>(WS_CHILD | WS_VISIBLE)},
        {GWL_EXSTYLE, WS_EX_CLIENTEDGE},
        {GWL_ID, 1234},
        {GWL_USERDATA, -5},
    };
    // SetWindowLongW hands back the value it replaces, so the old one is read first and compared;
    // the second read proves that the new value was stored.
    for (const auto& c : kCases) {
        LONG before = GetWindowLongW(child, c.index);
        EXPECT_EQ(before, SetWindowLongW(child, c.index, c.value)) << c.index;
        EXPECT_EQ(c.value, GetWindowLongW(child, c.index)) << c.index;
    }
    // The lookup goes by the id the window has now: it was made with 7 and is found under 1234.
    EXPECT_EQ(child, GetDlgItem(parent, 1234));
    EXPECT_TRUE(IsWindowVisible(child)) << "WS_VISIBLE set through the style shows the window";

    // The DWL_ indices are offsets into the extra bytes of a dialog. The test class asks for no
    // extra bytes, so even offset 0 lies outside them; -1234 stands for an unknown negative index.
    for (int index : {DWL_MSGRESULT, DWL_DLGPROC, DWL_USER, -1234}) {
        SetLastError(0xdeadbeef);
        EXPECT_EQ(0, GetWindowLongW(parent, index)) << index;
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_INDEX), GetLastError()) << index;
        // 0 could also be a genuine previous value, so only the last error tells a refusal from a
        // success.
        SetLastError(0xdeadbeef);
        EXPECT_EQ(0, SetWindowLongW(parent, index, 1)) << index;
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_INDEX), GetLastError()) << index;
    }
    DestroyWindow(parent);
}

TEST(Window, Texts) {
    HWND hwnd = MakeTopLevel();
    ASSERT_TRUE(SetWindowTextW(hwnd, TEXT("WiFi is enabled.")));
    EXPECT_EQ(16, GetWindowTextLengthW(hwnd));
    // The buffer size counts the terminator. The text has 16 characters: a buffer of 17 takes it
    // whole, 16 leaves room for 15 and loses the full stop, and 1 holds the terminator alone.
    static const struct {
        int buffer;
        int expected;
        const char16_t* text;
    } kCases[] = {
        {64, 16, u"WiFi is enabled."},
        {17, 16, u"WiFi is enabled."},
        {16, 15, u"WiFi is enabled"},
        {1, 0, u""},
    };
    for (const auto& c : kCases) {
        WCHAR buffer[64];
        // Filled with a character the text does not contain, so leftovers cannot be taken for a
        // copied text.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(c.expected, GetWindowTextW(hwnd, buffer, c.buffer)) << c.buffer;
        EXPECT_EQ(std::u16string(c.text), std::u16string(buffer)) << c.buffer;
    }
    // With a size of 0 not even a terminator may be written, so the first character has to
    // survive.
    WCHAR untouched[4] = {u'#', u'#', 0, 0};
    EXPECT_EQ(0, GetWindowTextW(hwnd, untouched, 0));
    EXPECT_EQ(u'#', untouched[0]);
    // A null text is accepted and leaves the window with an empty one.
    ASSERT_TRUE(SetWindowTextW(hwnd, nullptr));
    EXPECT_EQ(0, GetWindowTextLengthW(hwnd));
    DestroyWindow(hwnd);
}

TEST(Window, SetIconReturnsThePreviousIcon) {
    HWND hwnd = MakeTopLevel();
    // Made-up values: the test only checks which of them comes back.
    HICON a = reinterpret_cast<HICON>(0x1000), b = reinterpret_cast<HICON>(0x2000);
    EXPECT_EQ(0, SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(a)));
    EXPECT_EQ(0, SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(b)));
    // The big and small icons are kept apart: setting the small one in between has not disturbed
    // `a`.
    EXPECT_EQ(reinterpret_cast<LRESULT>(a),
              SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(b)));
    EXPECT_EQ(reinterpret_cast<LRESULT>(b), SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
    EXPECT_EQ(reinterpret_cast<LRESULT>(b), SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0));
    EXPECT_EQ(reinterpret_cast<LRESULT>(b), SendMessageW(hwnd, WM_SETICON, ICON_SMALL, 0))
        << "a null icon is stored all the same";
    EXPECT_EQ(0, SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0));
    DestroyWindow(hwnd);
}

TEST(Window, FocusMovesWithKillAndSetFocus) {
    HWND top = MakeTopLevel(WS_OVERLAPPED | WS_VISIBLE);
    HWND a = MakeChild(top, 1), b = MakeChild(top, 2);
    MessageLog log({WM_SETFOCUS, WM_KILLFOCUS});
    // No window had the focus, so the call returns null, the first WM_SETFOCUS carries a wParam of
    // 0 and no WM_KILLFOCUS comes before it.
    EXPECT_EQ(nullptr, SetFocus(a));
    EXPECT_EQ(a, SetFocus(b));
    EXPECT_EQ(b, GetFocus());
    EXPECT_EQ(b, SetFocus(b)) << "no messages when nothing changes";
    // wParam is compared here, as the `false` asks: WM_KILLFOCUS names the window gaining the
    // focus, WM_SETFOCUS the one losing it. Three rows for three calls that moved it once from
    // nothing and once from `a` to `b`; the repeated SetFocus(b) adds none.
    std::vector<Expected> expected = {
        {0, WM_SETFOCUS, 0, false},
        {0, WM_KILLFOCUS, reinterpret_cast<WPARAM>(b), false},
        {1, WM_SETFOCUS, reinterpret_cast<WPARAM>(a), false},
    };
    EXPECT_EQ("", CompareSequence(log.Messages(), {a, b}, expected));
    // Giving a child the focus makes its top-level window the active one.
    EXPECT_EQ(top, GetActiveWindow());

    // EnableWindow returns whether the window was disabled before the call, not whether the call
    // succeeded.
    EXPECT_FALSE(EnableWindow(b, FALSE)) << "was enabled";
    EXPECT_EQ(nullptr, GetFocus()) << "a disabled window loses the focus";
    EXPECT_EQ(nullptr, SetFocus(b));
    EXPECT_EQ(nullptr, GetFocus()) << "and cannot take it";
    EXPECT_TRUE(EnableWindow(b, TRUE)) << "was disabled";
    EXPECT_TRUE(IsWindowEnabled(b));
    // The focused window is destroyed while its sibling `b` is enabled and visible; the focus
    // still goes to nobody rather than to `b`.
    SetFocus(a);
    DestroyWindow(a);
    EXPECT_EQ(nullptr, GetFocus());
    DestroyWindow(top);
}

TEST(Window, VisibilityFollowsTheParents) {
    HWND top = MakeTopLevel(WS_OVERLAPPED);
    // The child has WS_VISIBLE from the start, but IsWindowVisible also asks its parents, and
    // `top` is hidden.
    HWND child = MakeChild(top, 1, WS_CHILD | WS_VISIBLE);
    EXPECT_FALSE(IsWindowVisible(child));
    // ShowWindow returns the earlier visibility, so FALSE is no failure here.
    EXPECT_FALSE(ShowWindow(top, SW_SHOW)) << "was hidden";
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(ShowWindow(top, SW_SHOW)) << "was visible";
    EXPECT_TRUE(ShowWindow(child, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(child));
    EXPECT_TRUE(IsWindowVisible(top));
    DestroyWindow(top);
}

TEST(Window, SetWindowPosChangesOnlyWhatTheFlagsAllow) {
    // Each case asks for position 5, 6 and size 60 x 40 on a window at 10, 20 of 100 x 50. "move
    // only" keeps the size, giving 5 + 100 = 105 and 6 + 50 = 56; "size only" keeps the corner,
    // giving 10 + 60 = 70 and 20 + 40 = 60.
    static const struct {
        const char* what;
        UINT flags;
        RECT expected;
        bool visible;
    } kCases[] = {
        {"move and size", SWP_NOZORDER, {5, 6, 65, 46}, false},
        {"move only", SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE, {5, 6, 105, 56}, false},
        {"size only", SWP_NOMOVE | SWP_NOZORDER, {10, 20, 70, 60}, false},
        {"neither", SWP_NOMOVE | SWP_NOSIZE, {10, 20, 110, 70}, false},
        {"show", SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW, {10, 20, 110, 70}, true},
    };
    for (const auto& c : kCases) {
        // A new window for each case, since the expected rectangles assume the starting position
        // and size.
        HWND hwnd = MakeTopLevel();  // 10, 20, 100 x 50
        ASSERT_TRUE(SetWindowPos(hwnd, nullptr, 5, 6, 60, 40, c.flags)) << c.what;
        RECT r;
        ASSERT_TRUE(GetWindowRect(hwnd, &r));
        EXPECT_EQ(c.expected.left, r.left) << c.what;
        EXPECT_EQ(c.expected.top, r.top) << c.what;
        EXPECT_EQ(c.expected.right, r.right) << c.what;
        EXPECT_EQ(c.expected.bottom, r.bottom) << c.what;
        EXPECT_EQ(c.visible, IsWindowVisible(hwnd) != FALSE) << c.what;
        DestroyWindow(hwnd);
    }
}

TEST(Window, ChildRectanglesAreOnTheScreenBelowTheCaption) {
    HWND top = MakeTopLevel(WS_OVERLAPPED | WS_CAPTION);  // 10, 20, 100 x 50
    HWND child = MakeChild(top, 1);                       // 1, 2, 30 x 10 in the client area
    // Read from the system instead of written out. With a frame of 3 and a caption of 20, the
    // values the metrics test expects, the client area is 94 x 24 and the child's corner is at 14,
    // 45 on the screen.
    int frame = GetSystemMetrics(SM_CXDLGFRAME), caption = GetSystemMetrics(SM_CYCAPTION);
    RECT r;
    ASSERT_TRUE(GetClientRect(top, &r));
    EXPECT_EQ(100 - 2 * frame, r.right);
    EXPECT_EQ(50 - 2 * frame - caption, r.bottom);
    ASSERT_TRUE(GetWindowRect(child, &r));
    EXPECT_EQ(10 + frame + 1, r.left);
    EXPECT_EQ(20 + frame + caption + 2, r.top);
    // The parent's corner moves from 10, 20 to 0, 0 and the child is not touched. Its screen
    // position must follow, so it is worked out from the parent, not fixed at creation.
    ASSERT_TRUE(MoveWindow(top, 0, 0, 100, 50, FALSE));
    ASSERT_TRUE(GetWindowRect(child, &r));
    EXPECT_EQ(frame + 1, r.left) << "children move with their parent";
    DestroyWindow(top);
}

TEST(Window, WindowsBelongToTheThreadThatMadeThem) {
    HWND mine = MakeTopLevel();
    HWND theirs = nullptr;
    // Starts as TRUE, the value a wrong success would give, so the check passes only if the thread
    // stored a failure.
    BOOL destroyedMine = TRUE;
    DWORD error = 0;
    // Joined at once, so the captured locals are read only after the thread has finished, and by
    // then its own window must be gone.
    std::thread([&] {
        theirs = MakeTopLevel();
        SetLastError(0xdeadbeef);
        destroyedMine = DestroyWindow(mine);
        // The last error is kept per thread, so it has to be fetched here and carried out in a
        // variable.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(destroyedMine);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), error);
    EXPECT_TRUE(IsWindow(mine));
    EXPECT_FALSE(IsWindow(theirs)) << "a thread's windows end with it";
    DestroyWindow(mine);
}

// WS_CHILD makes a child only without WS_POPUP: both together are a pop-up,
// owned by the top-level window of the one given as its parent.
TEST(Window, ChildAndPopupStylesAtCreation) {
    HWND top = MakeTopLevel();
    HWND child = MakeChild(top, 1);
    // `given`, `parent` and `owner` index the array below, with -1 for null. In the row with a
    // child as parent, 2 goes in and 1 comes out: the owner is the child's top-level window, not
    // the child.
    static const struct {
        const char* what;
        DWORD style;
        int given;    // 0 none, 1 top, 2 child
        DWORD error;  // 0: made
        int parent;   // GetParent: -1 null, 1 top, 2 child
        int owner;    // GW_OWNER: -1 null, 1 top
        bool inTopsChildren;
    } kCases[] = {
        {"WS_CHILD without a parent", WS_CHILD, 0, ERROR_TLW_WITH_WSCHILD, -1, -1, false},
        {"WS_CHILD | WS_POPUP without a parent", WS_CHILD | WS_POPUP, 0, 0, -1, -1, false},
        {"WS_CHILD | WS_POPUP with a top-level parent", WS_CHILD | WS_POPUP, 1, 0, 1, 1, false},
        {"WS_CHILD | WS_POPUP with a child as parent", WS_CHILD | WS_POPUP, 2, 0, 1, 1, false},
        {"WS_CHILD with a parent", WS_CHILD, 1, 0, 1, -1, true},
    };
    HWND windows[] = {nullptr, top, child};
    for (const auto& c : kCases) {
        // The first row's error must come from this creation, not from an earlier call.
        SetLastError(0xdeadbeef);
        HWND made = CreateWindowExW(0, usertest::TestClass(), TEXT("w"), c.style, 0, 0, 10, 10,
                                    windows[c.given], nullptr, nullptr, nullptr);
        if (c.error != 0) {
            EXPECT_EQ(nullptr, made) << c.what;
            EXPECT_EQ(c.error, GetLastError()) << c.what;
            continue;
        }
        ASSERT_NE(nullptr, made) << c.what << ": error " << GetLastError();
        EXPECT_EQ(c.parent < 0 ? nullptr : windows[c.parent], GetParent(made)) << c.what;
        EXPECT_EQ(c.owner < 0 ? nullptr : windows[c.owner], GetWindow(made, GW_OWNER)) << c.what;
        // Walks the sibling chain under `top`. It tells a real child from a pop-up, for which
        // GetParent gives the same window.
        bool found = false;
        for (HWND h = GetWindow(top, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT))
            found = found || h == made;
        EXPECT_EQ(c.inTopsChildren, found) << c.what;
        // Removed before the next case, so `child` is again the only window under `top`.
        DestroyWindow(made);
    }
    DestroyWindow(top);
}

// GetParent reads the style the window has now: a WS_CHILD window's parent, a
// pop-up's owner, else nothing. (Desktop Windows gives NULL for an owned
// overlapped window, as here; only GW_OWNER names its owner.)
TEST(Window, GetParentFollowsTheCurrentStyle) {
    HWND owner = MakeTopLevel();
    // A window made as a child has no owner, so once it counts as a pop-up there is nothing to
    // report. WS_POPUP together with WS_CHILD is read as a pop-up, as at creation.
    static const struct {
        const char* what;
        bool child;  // made as a child of `owner`, else a pop-up owned by it
        DWORD styleNow;
        bool isOwner;  // GetParent gives `owner`, else null
    } kCases[] = {
        {"child, still WS_CHILD", true, WS_CHILD | WS_VISIBLE, true},
        {"child now WS_POPUP: its owner, none", true, WS_POPUP | WS_VISIBLE, false},
        {"child now WS_POPUP | WS_CHILD: its owner, none", true, WS_POPUP | WS_CHILD, false},
        {"child now neither", true, WS_VISIBLE, false},
        {"pop-up, still WS_POPUP", false, WS_POPUP, true},
        {"pop-up now overlapped", false, WS_OVERLAPPED, false},
    };
    for (const auto& c : kCases) {
        HWND hwnd = c.child ? MakeChild(owner, 1) : MakeTopLevel(WS_POPUP, owner);
        ASSERT_NE(nullptr, hwnd) << c.what;
        // Only the style is replaced. The window was linked to `owner` when it was made, and what
        // is tested is which link GetParent then looks at.
        SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(c.styleNow));
        // Null is a proper answer here and not a failure, so the last error must stay as it was.
        SetLastError(0xdeadbeef);
        EXPECT_EQ(c.isOwner ? owner : nullptr, GetParent(hwnd)) << c.what;
        EXPECT_EQ(0xdeadbeefu, GetLastError()) << c.what;
        DestroyWindow(hwnd);
    }
    DestroyWindow(owner);
}

// GetWindowTextW ends the buffer at its start before it asks the window, so a
// procedure that copies nothing leaves an empty string.
LRESULT CALLBACK SilentTextProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Says that nothing was copied and leaves the buffer alone. Other messages take the default
    // path, so the window can be created as usual.
    if (message == WM_GETTEXT) return 0;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(Window, GetWindowTextStartsWithAnEmptyBuffer) {
    HWND hwnd = MakeWithProc(SilentTextProc, TEXT("UserTestSilentText"), TEXT("UserTestSilentText"));
    ASSERT_NE(nullptr, hwnd);
    // Holds "old" beforehand: had the buffer not been ended first, that word would still be there
    // after the call.
    WCHAR buffer[8] = {u'o', u'l', u'd', 0};
    EXPECT_EQ(0, GetWindowTextW(hwnd, buffer, 8));
    EXPECT_EQ(u"", std::u16string(buffer));
    DestroyWindow(hwnd);
}

// EnableWindow(FALSE) takes the focus from the calling thread only: the
// window's own thread keeps its focus when another thread disables it.
TEST(Window, DisablingFromAnotherThreadLeavesThatThreadsFocus) {
    HWND top = MakeTopLevel(WS_OVERLAPPED | WS_VISIBLE);
    HWND a = MakeChild(top, 1);
    SetFocus(a);
    ASSERT_EQ(a, GetFocus());
    // Created after the focus was set, so a WM_KILLFOCUS in it could only come from the disabling.
    MessageLog log({WM_KILLFOCUS});
    BOOL wasDisabled = TRUE;
    // Tells the loop below when to stop. wasDisabled is written before it and read after the join.
    std::atomic<bool> done{false};
    std::thread other([&] {
        wasDisabled = EnableWindow(a, FALSE);  // WM_ENABLE is sent to this thread
        done = true;
    });
    // The other thread's EnableWindow sends WM_ENABLE here and waits for the answer. PeekMessageW
    // lets such sent messages run, so this thread has to keep calling it; going straight to join()
    // would leave both threads waiting. PM_NOREMOVE takes nothing out of the queue.
    MSG msg;
    while (!done) PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    other.join();
    EXPECT_FALSE(wasDisabled);
    EXPECT_FALSE(IsWindowEnabled(a));
    EXPECT_EQ(a, GetFocus());
    EXPECT_TRUE(log.Messages().empty());
    DestroyWindow(top);
}

// A null procedure changes nothing; the call gives the current one.
TEST(Window, SettingANullWindowProcedureChangesNothing) {
    HWND hwnd = MakeTopLevel();
    LONG current = GetWindowLongW(hwnd, GWL_WNDPROC);
    ASSERT_NE(0, current);
    SetLastError(0xdeadbeef);
    // The return value is the procedure in force, which is also the previous one, and the
    // untouched last error marks the call as no failure.
    EXPECT_EQ(current, SetWindowLongW(hwnd, GWL_WNDPROC, 0));
    EXPECT_EQ(0xdeadbeefu, GetLastError());
    EXPECT_EQ(current, GetWindowLongW(hwnd, GWL_WNDPROC));
    // Sets and reads a text to show that messages still reach a working procedure; "still works"
    // has 11 characters.
    ASSERT_TRUE(SetWindowTextW(hwnd, TEXT("still works")));
    WCHAR text[16] = {};
    EXPECT_EQ(11, GetWindowTextW(hwnd, text, 16));
    DestroyWindow(hwnd);
}

// The screen is 240 x 320 unless CE_SCREEN says otherwise (user.screen runs
// these tests again with CE_SCREEN=480x640).
TEST(Metrics, IconSizesScreenAndWorkArea) {
    int width = 240, height = 320;
    // "480x640" gives width 480 and height 640. A part that cannot be read keeps its default.
    if (const char* screen = std::getenv("CE_SCREEN")) std::sscanf(screen, "%dx%d", &width, &height);
    // Not static, unlike the other tables, as two rows take the width and height just worked out.
    // The last row is an unknown index, which gives 0.
    const struct {
        int index;
        int expected;
    } kCases[] = {
        {SM_CXICON, 32},    {SM_CYICON, 32},      {SM_CXSMICON, 16},
        {SM_CYSMICON, 16},  {SM_CXSCREEN, width}, {SM_CYSCREEN, height},
        {SM_CYCAPTION, 20}, {SM_CXDLGFRAME, 3},   {SM_CXBORDER, 1},
        {9999, 0},
    };
    for (const auto& c : kCases) EXPECT_EQ(c.expected, GetSystemMetrics(c.index)) << c.index;
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(0, work.left);
    EXPECT_EQ(0, work.top);
    EXPECT_EQ(width, work.right);
    // 26 rows at the bottom are kept back: a height of 320 gives 294, and 640 gives 614.
    EXPECT_EQ(height - 26, work.bottom) << "the taskbar is outside the work area";
    SetLastError(0xdeadbeef);
    // First a null output pointer with a known action, then an unknown action with a good pointer;
    // both are refused with the same error.
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, nullptr, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SystemParametersInfoW(0x1234, 0, &work, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

}  // namespace
