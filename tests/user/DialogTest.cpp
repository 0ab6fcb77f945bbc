// Modal dialogs: the message sequence of a run, the dialog manager's keys and
// default processing, EndDialog, the owner, and posting from another thread.
#include <windows.h>

#include <gtest/gtest.h>

#include "Templates.h"
#include "UserTest.h"
#include "testing/CeTest.h"
#include "user/Input.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using ce::user::Key;
using ce::user::MessageLog;
using usertest::CompareSequence;
using usertest::Expected;
using usertest::How;
using usertest::TemplateBlock;

namespace {

// Drives modal dialogs from inside their own message loop and checks the messages, focus, styles
// and results that come out. A test fills the fixture's Script, Run blocks in
// DialogBoxIndirectParamW, and ScriptProc, which finds the Script through g_script, calls its
// hooks: onInit during WM_INITDIALOG, onKick from a message posted there, onShown from one posted
// when the dialog shows. A hook, a listed command id or WM_QUIT has to end the run, or the test
// would hang. Tests of message order create a MessageLog before the run and compare it afterwards,
// naming windows by index.
constexpr UINT kKick = WM_USER + 100;   // posted in WM_INITDIALOG: runs the script inside the loop
constexpr UINT kAsk = WM_USER + 101;    // answered through DWL_MSGRESULT
constexpr UINT kNote = WM_USER + 102;   // recorded
constexpr UINT kShown = WM_USER + 103;  // posted on WM_SHOWWINDOW: runs onShown once the dialog shows
constexpr int kToggle = 1002, kStatus = 1000;

// What one run should do and what it recorded. Tests that loop over cases assign a fresh Script{}
// each time, so that handles and notes of an earlier run cannot satisfy a later check.
struct Script {
    BOOL initReturn = TRUE;
    std::function<void(HWND)> onInit;
    std::function<void(HWND)> onKick;
    std::function<void(HWND)> onShown;
    std::vector<int> endIds = {IDCANCEL, kToggle};  // WM_COMMAND ids that end the dialog
    HWND dialog = nullptr, button = nullptr, status = nullptr;
    HWND owner = nullptr;
    // Filled in WM_DESTROY, and only when owner is set; it starts FALSE, so a run that never
    // sampled it fails the check.
    BOOL ownerEnabledAtDestroy = FALSE;
    std::vector<WPARAM> notes;
    LPARAM initParam = 0;
};

// Points at the running fixture's m_script. ScriptProc dereferences it without a check, so a
// dialog using that procedure may run only between SetUp and TearDown.
Script* g_script = nullptr;

INT_PTR CALLBACK ScriptProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Script& s = *g_script;
    switch (message) {
    case WM_INITDIALOG:
        s.dialog = hwnd;
        s.button = GetDlgItem(hwnd, kToggle);
        s.status = GetDlgItem(hwnd, kStatus);
        s.initParam = lParam;
        // Posted before onInit runs, so the kick is queued ahead of anything that hook posts.
        PostMessageW(hwnd, kKick, 0, 0);
        if (s.onInit) s.onInit(hwnd);
        // TRUE lets the dialog manager set the initial focus; FALSE leaves the focus alone.
        return s.initReturn;
    case kKick:
        if (s.onKick) s.onKick(hwnd);
        return TRUE;
    case WM_SHOWWINDOW:
        // wParam is non-zero only when the window is being shown. Posting instead of calling the
        // hook here lets the showing finish first, so onShown sees the dialog visible, active and
        // with its focus set.
        if (wParam) PostMessageW(hwnd, kShown, 0, 0);
        return FALSE;
    case kShown:
        if (s.onShown) s.onShown(hwnd);
        return TRUE;
    // TRUE only says that the message was handled. The value SendMessageW returns to the sender is
    // read from DWL_MSGRESULT, so the sender gets 1234 and not 1.
    case kAsk: SetWindowLongW(hwnd, DWL_MSGRESULT, 1234); return TRUE;
    case kNote: s.notes.push_back(wParam); return TRUE;
    case WM_COMMAND:
        // The id that ends the dialog is also its result, so Run returns the command that was
        // pressed. An id that is not listed leaves the dialog running, which lets a test log a
        // command and end the run by itself.
        for (int id : s.endIds)
            if (LOWORD(wParam) == id) {
                EndDialog(hwnd, id);
                return TRUE;
            }
        return FALSE;
    case WM_DESTROY:
        // The owner has to be enabled before the dialog is destroyed, since a disabled window
        // cannot take the activation back. That order can no longer be seen once Run has returned,
        // so it is sampled here.
        if (s.owner != nullptr) s.ownerEnabledAtDestroy = IsWindowEnabled(s.owner);
        return FALSE;
    default: return FALSE;
    }
}

class Dialog : public testing::Test {
protected:
    void SetUp() override { g_script = &m_script; }
    void TearDown() override {
        g_script = nullptr;
        // A fault that was armed but not used up would otherwise fail a call in the next test.
        ce::test::ClearFaults();
    }
    INT_PTR Run(const usertest::DialogLayout& layout, HWND owner = nullptr, LPARAM param = 0) {
        // The block is a local, yet it lasts for the whole dialog because the modal call returns
        // only when the run is over.
        TemplateBlock block(layout);
        return DialogBoxIndirectParamW(nullptr, block.get(), owner, ScriptProc, param);
    }
    // The handles are recorded in WM_INITDIALOG, so call this after Run. The order gives the
    // indexes used in Expected; a test with another control appends its handle as index 3.
    std::vector<HWND> Windows() const { return {m_script.dialog, m_script.button, m_script.status}; }

    Script m_script;
};

// The log keeps only these messages, so the sequences below are exact for them and say nothing
// about others, such as the private kKick and kShown.
const std::vector<UINT> kSequenceMessages = {
    WM_SETFONT, WM_INITDIALOG, WM_SETFOCUS,    WM_KILLFOCUS, WM_SHOWWINDOW, WM_COMMAND, WM_CLOSE,
    WM_DESTROY, WM_NCDESTROY,  WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN,    WM_KEYUP};

// Windows: 0 the dialog, 1 the push button, 2 the static text.
constexpr How kSent = How::Sent, kPosted = How::Posted, kCalled = How::Called;

// The fonts arrive before WM_INITDIALOG, so the procedure already finds them set there. The focus
// moves after WM_INITDIALOG because its return value decides about that, and WM_SHOWWINDOW comes
// last because showing waits for an empty queue.
std::vector<Expected> Creation() {
    return {{0, WM_SETFONT, 0, true, kSent},    {1, WM_SETFONT, 0, true, kSent},
            {2, WM_SETFONT, 0, true, kSent},    {0, WM_INITDIALOG, 0, true, kSent},
            {1, WM_SETFOCUS, 0, true, kCalled}, {0, WM_SHOWWINDOW, TRUE, false, kSent}};
}
// WM_DESTROY goes from the dialog down to its controls, WM_NCDESTROY to the controls first and the
// dialog last: the parent outlives its children.
std::vector<Expected> Destruction() {
    return {{0, WM_DESTROY, 0, true, kCalled},   {1, WM_DESTROY, 0, true, kCalled},
            {2, WM_DESTROY, 0, true, kCalled},   {1, WM_NCDESTROY, 0, true, kCalled},
            {2, WM_NCDESTROY, 0, true, kCalled}, {0, WM_NCDESTROY, 0, true, kCalled}};
}

// Each case acts from onShown, after creation is complete, so only the middle of the sequence
// differs. For Esc that makes 6 creation messages, 1 WM_COMMAND and 6 destruction messages. Esc
// and Enter are turned into WM_COMMAND by the dialog manager, so no key message reaches a window,
// while Space is dispatched to the focused button, which makes the click itself.
TEST_F(Dialog, InputEndsTheRunWithTheExpectedSequence) {
    static const struct {
        const char* what;
        std::function<void(const Script&)> act;
        std::vector<Expected> middle;
        INT_PTR result;
    } kCases[] = {
        {"Esc gives IDCANCEL",
         [](const Script&) { ce::user::InjectKey(Key::Escape); },
         {{0, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), false, kSent}},
         IDCANCEL},
        {"Enter gives the default button's id",
         [](const Script&) { ce::user::InjectKey(Key::Enter); },
         {{0, WM_COMMAND, MAKEWPARAM(kToggle, BN_CLICKED), false, kSent}},
         kToggle},
        {"Space clicks the focused button",
         [](const Script&) { ce::user::InjectKey(Key::Space); },
         {{1, WM_KEYDOWN, VK_SPACE, false, kPosted},
          {1, WM_KEYUP, VK_SPACE, false, kPosted},
          {0, WM_COMMAND, MAKEWPARAM(kToggle, BN_CLICKED), false, kSent}},
         kToggle},
        {"a click on the button",
         [](const Script& s) { ce::user::InjectClick(s.button); },
         {{1, WM_LBUTTONDOWN, 0, true, kPosted},
          {1, WM_LBUTTONUP, 0, true, kPosted},
          {0, WM_COMMAND, MAKEWPARAM(kToggle, BN_CLICKED), false, kSent}},
         kToggle},
        {"BM_CLICK",
         [](const Script& s) { SendMessageW(s.button, BM_CLICK, 0, 0); },
         {{1, WM_LBUTTONDOWN, 0, true, kSent},
          {1, WM_LBUTTONUP, 0, true, kSent},
          {0, WM_COMMAND, MAKEWPARAM(kToggle, BN_CLICKED), false, kSent}},
         kToggle},
        {"the close box gives IDCANCEL",
         [](const Script& s) { ce::user::InjectClose(s.dialog); },
         {{0, WM_CLOSE, 0, true, kPosted}, {0, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), false, kPosted}},
         IDCANCEL},
        {"EndDialog from a handler", [](const Script& s) { EndDialog(s.dialog, 77); }, {}, 77},
    };
    for (const auto& c : kCases) {
        m_script = Script{};
        // Capturing c by reference works because Run returns within this iteration. The action
        // gets the script at call time, when the window handles are already filled in.
        m_script.onShown = [&c](HWND) { c.act(*g_script); };
        // Created before Run to catch the messages sent during window creation, and anew for each
        // case so that no earlier entries remain.
        MessageLog log(kSequenceMessages);
        EXPECT_EQ(c.result, Run(usertest::MainDialog())) << c.what;
        std::vector<Expected> expected = Creation();
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        auto destruction = Destruction();
        expected.insert(expected.end(), destruction.begin(), destruction.end());
        EXPECT_EQ("", CompareSequence(log.Messages(), Windows(), expected)) << c.what;
        EXPECT_FALSE(IsWindow(m_script.dialog)) << c.what << ": destroyed before the call returns";
    }
}

TEST_F(Dialog, ACommandFromAButtonCarriesItsHandle) {
    m_script.onKick = [](HWND) { ce::user::InjectClick(g_script->button); };
    MessageLog log({WM_COMMAND});
    EXPECT_EQ(kToggle, Run(usertest::MainDialog()));
    auto commands = log.Messages();
    ASSERT_EQ(1u, commands.size());
    // Run's result already proves the id in wParam; lParam is what tells a handler which control
    // sent the command.
    EXPECT_EQ(m_script.button, reinterpret_cast<HWND>(commands[0].lParam));
}

// A modal dialog shows once its queue first runs empty: after the messages
// posted during WM_INITDIALOG.
TEST_F(Dialog, ShownOnlyOnceItsQueueRunsEmptyAndActiveWhileItRuns) {
    // Each value starts as the opposite of what is expected, so a hook that never ran fails its
    // check.
    BOOL visibleInInit = TRUE, visibleInKick = TRUE, visibleInLoop = FALSE;
    HWND active = nullptr, modal = nullptr, focus = nullptr;
    m_script.onInit = [&](HWND h) { visibleInInit = IsWindowVisible(h); };
    m_script.onKick = [&](HWND h) { visibleInKick = IsWindowVisible(h); };
    m_script.onShown = [&](HWND h) {
        visibleInLoop = IsWindowVisible(h);
        active = GetActiveWindow();
        modal = ce::user::ActiveDialog();
        focus = GetFocus();
        EndDialog(h, 5);
    };
    // The parameter travels through DialogBoxIndirectParamW and arrives as the lParam of
    // WM_INITDIALOG.
    EXPECT_EQ(5, Run(usertest::MainDialog(), nullptr, 0x1234));
    EXPECT_FALSE(visibleInInit);
    EXPECT_FALSE(visibleInKick) << "a message posted during WM_INITDIALOG comes first";
    EXPECT_TRUE(visibleInLoop);
    EXPECT_EQ(m_script.dialog, active);
    EXPECT_EQ(m_script.dialog, modal);
    EXPECT_EQ(m_script.button, focus) << "the first tab stop";
    EXPECT_EQ(0x1234, m_script.initParam);
    EXPECT_EQ(nullptr, ce::user::ActiveDialog());
}

TEST_F(Dialog, InitDialogReturningFalseKeepsTheFocusWhereItIs) {
    m_script.initReturn = FALSE;
    // A non-null start value: the null expected below then proves that the hook ran and found no
    // focus.
    HWND focus = reinterpret_cast<HWND>(1);
    m_script.onKick = [&](HWND) {
        focus = GetFocus();
        ce::user::InjectKey(Key::Enter);  // to the dialog itself: DM_GETDEFID decides
    };
    MessageLog log({WM_SETFOCUS, WM_COMMAND});
    EXPECT_EQ(kToggle, Run(usertest::MainDialog()));
    EXPECT_EQ(nullptr, focus);
    // WM_SETFOCUS is logged too, so a list holding only the command also proves that no window
    // took the focus during the run.
    std::vector<Expected> expected = {{0, WM_COMMAND, MAKEWPARAM(kToggle, BN_CLICKED), false}};
    EXPECT_EQ("", CompareSequence(log.Messages(), Windows(), expected));
}

TEST_F(Dialog, EndDialogDuringInitDialogNeverShowsIt) {
    m_script.onInit = [](HWND h) { EndDialog(h, 9); };
    // WM_SHOWWINDOW and WM_SETFOCUS are logged so that their absence is checked: ending in
    // WM_INITDIALOG skips both the focus and the showing.
    MessageLog log({WM_SHOWWINDOW, WM_SETFOCUS, WM_DESTROY});
    EXPECT_EQ(9, Run(usertest::MainDialog()));
    std::vector<Expected> expected = {{0, WM_DESTROY}, {1, WM_DESTROY}, {2, WM_DESTROY}};
    EXPECT_EQ("", CompareSequence(log.Messages(), Windows(), expected));
}

TEST_F(Dialog, TabMovesAmongTabStopsAndWraps) {
    auto layout = usertest::MainDialog();
    layout.items.push_back({0x0080, u"", u"Second", 1003, 0x50010000, 28, 5, 50, 14, 0, {}});
    HWND second = nullptr;
    m_script.onKick = [&](HWND h) {
        second = GetDlgItem(h, 1003);
        // The three keys are only queued here and handled after this hook returns, each one
        // starting from the focus the one before it left. The first Tab goes from window 1 to 3,
        // the second passes the static text, which is no tab stop, and wraps to 1.
        ce::user::InjectKey(Key::Tab);
        ce::user::InjectKey(Key::Tab);
        ce::user::InjectKey(Key::Escape);
    };
    MessageLog log({WM_SETFOCUS, WM_KILLFOCUS});
    EXPECT_EQ(IDCANCEL, Run(layout));
    std::vector<Expected> expected = {
        {1, WM_SETFOCUS}, {1, WM_KILLFOCUS}, {3, WM_SETFOCUS}, {3, WM_KILLFOCUS}, {1, WM_SETFOCUS}};
    // The second button is not in the script, so its handle is added here as index 3, once the run
    // has filled it in.
    std::vector<HWND> windows = Windows();
    windows.push_back(second);
    EXPECT_EQ("", CompareSequence(log.Messages(), windows, expected));
}

TEST_F(Dialog, DefaultProcessingAndMessageResults) {
    LRESULT asked = 0, defId = 0, defIdAfter = 0;
    LONG user = 0;
    LONG dlgProc = 0;
    m_script.onKick = [&](HWND h) {
        asked = SendMessageW(h, kAsk, 0, 0);
        defId = SendMessageW(h, DM_GETDEFID, 0, 0);
        // The default id is stored as given: the static text is no push button, and DM_GETDEFID
        // still reports it afterwards.
        SendMessageW(h, DM_SETDEFID, kStatus, 0);
        defIdAfter = SendMessageW(h, DM_GETDEFID, 0, 0);
        SetWindowLongW(h, DWL_USER, 99);
        user = GetWindowLongW(h, DWL_USER);
        dlgProc = GetWindowLongW(h, DWL_DLGPROC);
        EndDialog(h, 1);
    };
    EXPECT_EQ(1, Run(usertest::MainDialog()));
    EXPECT_EQ(1234, asked) << "a handled message's result is DWL_MSGRESULT";
    // The low word is the id and the high word the DC_HASDEFID mark, so 1002 (0x3EA) gives
    // 0x534B03EA. The mark tells a real answer from a plain 0.
    EXPECT_EQ(MAKELRESULT(kToggle, DC_HASDEFID), defId) << "the BS_DEFPUSHBUTTON control";
    EXPECT_EQ(MAKELRESULT(kStatus, DC_HASDEFID), defIdAfter);
    EXPECT_EQ(99, user);
    // Only non-zero here, because the exact value depends on the pointer size;
    // TheDialogProcedureAsAWindowLong checks that.
    EXPECT_NE(0, dlgProc);
}

TEST_F(Dialog, TheTemplatesFontReachesTheDialogAndItsControls) {
    for (bool setFont : {true, false}) {
        LRESULT dialogFont = -1, buttonFont = -1, staticFont = -1;
        m_script = Script{};
        m_script.onKick = [&](HWND h) {
            dialogFont = SendMessageW(h, WM_GETFONT, 0, 0);
            buttonFont = SendMessageW(g_script->button, WM_GETFONT, 0, 0);
            staticFont = SendMessageW(g_script->status, WM_GETFONT, 0, 0);
            EndDialog(h, 1);
        };
        auto layout = usertest::MainDialog();
        // Without DS_SETFONT the template names no font, so all three windows answer WM_GETFONT
        // with 0; with it they share one non-zero handle. Comparing the controls with the dialog
        // covers both cases.
        if (!setFont) layout.style &= ~DS_SETFONT;
        EXPECT_EQ(1, Run(layout));
        EXPECT_EQ(setFont, dialogFont != 0) << setFont;
        EXPECT_EQ(dialogFont, buttonFont) << setFont;
        EXPECT_EQ(dialogFont, staticFont) << setFont;
    }
}

// CE's window longs are 32-bit: the procedure is exact there, and on a 64-bit
// host it reads as a non-zero token and cannot be set.
TEST_F(Dialog, TheDialogProcedureAsAWindowLong) {
    LONG got = 0, previous = 0;
    DWORD error = 0;
    m_script.onKick = [&](HWND h) {
        got = GetWindowLongW(h, DWL_DLGPROC);
        // SetWindowLongW returns 0 for a failure as well as for a previous value of 0, so the last
        // error has to tell them apart. The marker must survive a successful call and be replaced
        // by a failing one.
        SetLastError(0xdeadbeef);
        previous = SetWindowLongW(h, DWL_DLGPROC, got);
        error = GetLastError();
        EndDialog(h, 1);
    };
    EXPECT_EQ(1, Run(usertest::MainDialog()));
    // With 4-byte pointers the address fits a LONG, so reading gives the procedure itself and
    // writing it back succeeds. With 8-byte pointers it does not fit, and the write is refused.
    if (sizeof(void*) == sizeof(LONG)) {
        EXPECT_EQ(static_cast<LONG>(reinterpret_cast<uintptr_t>(&ScriptProc)), got);
        EXPECT_EQ(got, previous);
        EXPECT_EQ(0xdeadbeefu, error);
    } else {
        EXPECT_NE(0, got);
        EXPECT_EQ(0, previous);
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_INDEX), error);
    }
}

TEST_F(Dialog, TheOwnerIsDisabledWhileTheDialogRuns) {
    HWND owner = usertest::MakeTopLevel(WS_OVERLAPPED | WS_VISIBLE);
    HWND ownerChild = usertest::MakeChild(owner, 1);
    BOOL enabledDuring = TRUE;
    HWND dialogOwner = nullptr;
    // Tells ScriptProc which window to sample in WM_DESTROY; without it ownerEnabledAtDestroy
    // would stay FALSE.
    m_script.owner = owner;
    m_script.onKick = [&](HWND h) {
        enabledDuring = IsWindowEnabled(owner);
        dialogOwner = GetWindow(h, GW_OWNER);
        EndDialog(h, 3);
    };
    // Passing the child instead of its top-level window checks that the dialog manager looks up
    // the real owner, and that this is the window it disables.
    EXPECT_EQ(3, Run(usertest::MainDialog(), ownerChild));
    EXPECT_FALSE(enabledDuring);
    EXPECT_EQ(owner, dialogOwner) << "a child given as parent: its top-level window owns";
    EXPECT_TRUE(m_script.ownerEnabledAtDestroy) << "enabled again before the dialog goes";
    EXPECT_TRUE(IsWindowEnabled(owner));
    DestroyWindow(owner);
}

TEST_F(Dialog, InjectionAndSnapshotsSeeWhatAPersonWould) {
    HWND owner = usertest::MakeTopLevel(WS_OVERLAPPED | WS_VISIBLE);
    HWND ownerButton = CreateWindowExW(0, TEXT("BUTTON"), TEXT("x"), WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                                       owner, reinterpret_cast<HMENU>(5), nullptr, nullptr);
    // Destroying a real window gives a handle value that was valid once, which is what a late
    // click would carry.
    HWND stale = usertest::MakeTopLevel();
    DestroyWindow(stale);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ce::user::InjectKey(Key::Enter)) << "no dialog runs";
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE), GetLastError());

    DWORD clickOwnerError = 0, clickStaleError = 0;
    bool clickedOwner = true, clickedStale = true;
    uint64_t before = 0, after = 0;
    std::vector<ce::user::WindowInfo> windows;
    m_script.owner = owner;
    // Done in onShown, not onKick, because the snapshot below expects the dialog and its controls
    // to be visible.
    m_script.onShown = [&](HWND h) {
        SetLastError(0xdeadbeef);
        clickedOwner = ce::user::InjectClick(ownerButton);
        clickOwnerError = GetLastError();
        SetLastError(0xdeadbeef);
        clickedStale = ce::user::InjectClick(stale);
        clickStaleError = GetLastError();
        // Read on both sides of a single text change. Only growth is required, not a step of
        // exactly one.
        before = ce::user::StateGeneration();
        SetWindowTextW(g_script->status, TEXT("WiFi is disabled."));
        after = ce::user::StateGeneration();
        // Taken after the text change, so that the new text is in it, and before EndDialog, while
        // the windows still exist and the owner is still disabled.
        windows = ce::user::SnapshotWindows();
        EndDialog(h, 1);
    };
    EXPECT_EQ(1, Run(usertest::MainDialog(), owner));
    EXPECT_FALSE(clickedOwner) << "the owner of a modal dialog is disabled";
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), clickOwnerError);
    EXPECT_FALSE(clickedStale);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE), clickStaleError);
    EXPECT_GT(after, before);

    ASSERT_EQ(5u, windows.size()) << "owner, its button, then the dialog and its controls";
    EXPECT_EQ(owner, windows[0].hwnd);
    EXPECT_FALSE(windows[0].enabled);
    EXPECT_EQ(owner, windows[1].parent);
    EXPECT_EQ(m_script.dialog, windows[2].hwnd);
    EXPECT_EQ(owner, windows[2].owner);
    EXPECT_TRUE(windows[2].visible);
    EXPECT_EQ(m_script.button, windows[3].hwnd);
    EXPECT_TRUE(windows[3].focused);
    EXPECT_TRUE(windows[3].visible);
    EXPECT_EQ(u"WiFi is disabled.", windows[4].text);
    EXPECT_FALSE(windows[4].focused);
    // What a display needs to draw them: the client area inside the caption and
    // frame, the template's font for the dialog and its controls, none for the owner.
    const RECT& outer = windows[2].rect;
    const RECT& client = windows[2].client;
    // The client area loses 3 pixels on the left, right and bottom and 23 at the top. An outer
    // rectangle of 100 x 100 would leave 94 x 74.
    EXPECT_EQ(std::vector<LONG>({outer.left + 3, outer.top + 23, outer.right - 3, outer.bottom - 3}),
              std::vector<LONG>({client.left, client.top, client.right, client.bottom}));
    // Dialog units are quarters of the base width and eighths of the base height. With 6 x 13, a
    // template width of 50 becomes 50 * 6 / 4 = 75 pixels and a height of 16 becomes 16 * 13 / 8 =
    // 26.
    for (size_t i : {2u, 3u, 4u}) {
        EXPECT_EQ(8, windows[i].fontPoints) << i;
        EXPECT_EQ(6, windows[i].baseUnits.cx) << i;
        EXPECT_EQ(13, windows[i].baseUnits.cy) << i;
    }
    EXPECT_EQ(0, windows[0].fontPoints);
    EXPECT_EQ(16, windows[0].baseUnits.cy) << "the system font's units";
    DestroyWindow(owner);
}

TEST_F(Dialog, PostsFromAWorkerArriveInOrderAndLateOnesAreDropped) {
    // Lets the worker leave its wait when no dialog ever opens; without it the join below would
    // hang instead of the test failing.
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        HWND dialog;
        while ((dialog = ce::user::ActiveDialog()) == nullptr && !stop) std::this_thread::yield();
        for (WPARAM i = 0; i < 100; ++i) PostMessageW(dialog, kNote, i, 0);
        // Injected after the posts, so the hundred notes are handled before IDCANCEL ends the run.
        ce::user::InjectKey(Key::Escape);
    });
    // With no end ids in ScriptProc, Late::Proc is the only place that ends this dialog.
    m_script.endIds = {};
    // On IDCANCEL the handler posts once more and ends: that post is never handled.
    struct Late {
        static INT_PTR CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
            if (m == WM_COMMAND && LOWORD(w) == IDCANCEL) {
                // 1000 lies outside the worker's 0 to 99. Were this post handled, notes would hold
                // 101 entries and the size check would fail.
                PostMessageW(h, kNote, 1000, 0);
                EndDialog(h, IDCANCEL);
                return TRUE;
            }
            return ScriptProc(h, m, w, l);
        }
    };
    TemplateBlock block(usertest::MainDialog());
    EXPECT_EQ(IDCANCEL, DialogBoxIndirectParamW(nullptr, block.get(), nullptr, Late::Proc, 0));
    // Set before the join, since the worker may still be waiting for a dialog.
    stop = true;
    worker.join();
    ASSERT_EQ(100u, m_script.notes.size());
    for (WPARAM i = 0; i < 100; ++i) EXPECT_EQ(i, m_script.notes[i]);
    SetLastError(0xdeadbeef);
    // The handle outlives its window: posting to it has to fail, not queue a message that nobody
    // will handle.
    EXPECT_FALSE(PostMessageW(m_script.dialog, kNote, 0, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE), GetLastError());
}

TEST_F(Dialog, FailuresReturnMinusOneAndLeaveNothing) {
    HWND stale = usertest::MakeTopLevel();
    DestroyWindow(stale);
    auto withEdit = usertest::MainDialog();
    // The bad control is added last, so the controls before it may already exist when the failure
    // comes. The empty snapshot checked below shows that they are taken down again.
    withEdit.items.push_back({0x0081, u"", u"", 1005, 0x50010000, 1, 1, 10, 10, 0, {}});
    auto withUnknownName = usertest::MainDialog();
    withUnknownName.items.push_back({0, u"NoSuchClass", u"", 1005, 0x50000000, 1, 1, 10, 10, 0, {}});
    TemplateBlock good(usertest::MainDialog()), edit(withEdit), unknown(withUnknownName);
    static const struct {
        const char* what;
        int block;  // 0 good, 1 edit, 2 unknown name, -1 null
        bool staleOwner;
        const char* fault;
        DWORD error;
    } kCases[] = {
        {"null template", -1, false, nullptr, ERROR_INVALID_PARAMETER},
        {"stale owner", 0, true, nullptr, ERROR_INVALID_WINDOW_HANDLE},
        {"a control of a class that does not exist", 1, false, nullptr, ERROR_CANNOT_FIND_WND_CLASS},
        {"a control class name that is not registered", 2, false, nullptr, ERROR_CANNOT_FIND_WND_CLASS},
        {"injected fault", 0, false, "DialogBoxIndirectParamW", ERROR_NOT_ENOUGH_MEMORY},
        {"the dialog window cannot be made", 0, false, "CreateWindowExW", ERROR_NOT_ENOUGH_MEMORY},
    };
    // The order matches the block numbers in kCases; -1 is turned into a null template before this
    // array is indexed.
    const TemplateBlock* blocks[] = {&good, &edit, &unknown};
    for (const auto& c : kCases) {
        m_script = Script{};
        // Armed after the stale window was made and just before the call, so the CreateWindowExW
        // that fails is one the dialog makes.
        if (c.fault != nullptr) ce::test::FailNext(c.fault, c.error);
        MessageLog log;
        SetLastError(0xdeadbeef);
        EXPECT_EQ(-1, DialogBoxIndirectParamW(nullptr, c.block < 0 ? nullptr : blocks[c.block]->get(),
                                              c.staleOwner ? stale : nullptr, ScriptProc, 0))
            << c.what;
        EXPECT_EQ(c.error, GetLastError()) << c.what;
        EXPECT_TRUE(ce::user::SnapshotWindows().empty()) << c.what;
        // The script is fresh for each case and dialog is set only in WM_INITDIALOG, so null means
        // that message never arrived.
        EXPECT_EQ(nullptr, m_script.dialog) << c.what << ": the procedure never ran";
        for (const auto& m : log.Messages()) EXPECT_NE(static_cast<UINT>(WM_INITDIALOG), m.message) << c.what;
    }
}

// How a modal run ends decides whether it was ever shown and what it returns:
// shown only once its queue first runs empty; WM_QUIT ends it with IDOK and is
// posted again for the caller's own loop.
TEST_F(Dialog, ShowingAndEndingTheModalRun) {
    // kick runs while the dialog is still hidden and shown runs after it appears, so the choice of
    // hook decides whether WM_SHOWWINDOW is expected.
    static const struct {
        const char* what;
        std::function<void(HWND)> kick;   // while handling the message posted in WM_INITDIALOG
        std::function<void(HWND)> shown;  // once shown
        INT_PTR result;
        bool shows;
        int quitCode;  // re-posted WM_QUIT's wParam; -1: none
    } kCases[] = {
        {"EndDialog once shown", nullptr, [](HWND h) { EndDialog(h, 7); }, 7, true, -1},
        {"EndDialog before the queue ran empty", [](HWND h) { EndDialog(h, 8); }, nullptr, 8, false, -1},
        {"WM_QUIT before the queue ran empty", [](HWND) { PostQuitMessage(3); }, nullptr, IDOK, false, 3},
        {"WM_QUIT once shown", nullptr, [](HWND) { PostQuitMessage(4); }, IDOK, true, 4},
        {"EndDialog then WM_QUIT",
         [](HWND h) {
             // The result given first wins: the run returns 9 and not WM_QUIT's IDOK, yet the quit
             // with code 5 is still left for the caller.
             EndDialog(h, 9);
             PostQuitMessage(5);
         },
         nullptr, 9, false, 5},
    };
    for (const auto& c : kCases) {
        m_script = Script{};
        m_script.onKick = c.kick;
        m_script.onShown = c.shown;
        MessageLog log({WM_INITDIALOG, kKick, WM_SHOWWINDOW});
        EXPECT_EQ(c.result, Run(usertest::MainDialog())) << c.what;
        // The kick is expected in every case, even where it ends the run, because the ending
        // happens while that message is being handled.
        std::vector<Expected> expected = {{0, WM_INITDIALOG}, {0, kKick, 0, true, kPosted}};
        if (c.shows) expected.push_back({0, WM_SHOWWINDOW, TRUE, false, kSent});
        EXPECT_EQ("", CompareSequence(log.Messages(), Windows(), expected)) << c.what;
        MSG msg{};
        // PM_REMOVE matters: a WM_QUIT left in the queue would end the next case's dialog at once.
        bool quit = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == WM_QUIT;
        EXPECT_EQ(c.quitCode >= 0, quit) << c.what;
        if (quit) {
            EXPECT_EQ(static_cast<WPARAM>(c.quitCode), msg.wParam) << c.what;
        }
    }
}

// The main dialog with a second, plain push button (1003).
constexpr int kSecond = 1003;
// The style parameter replaces that of the first button, kToggle. The default 0x50010001 makes it
// the BS_DEFPUSHBUTTON control; 0x50010000 makes it a plain push button and leaves the dialog
// without a default one.
usertest::DialogLayout WithSecondButton(DWORD toggleStyle = 0x50010001) {
    auto layout = usertest::MainDialog();
    layout.items[0].style = toggleStyle;
    layout.items.push_back({0x0080, u"", u"Second", kSecond, 0x50010000, 28, 5, 50, 14, 0, {}});
    return layout;
}

bool IsDefaultStyled(HWND button) {
    // The button type is a number in the low bits, not a set of flags, so it is masked and
    // compared as a whole. Testing bit 1 alone would also accept BS_AUTOCHECKBOX, which is 3.
    return (GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

// WM_NEXTDLGCTL to a push button makes it the default push button; to any
// other control it gives the style back to DM_GETDEFID's button. Tab in
// IsDialogMessageW moves the focus through WM_NEXTDLGCTL: the style goes along.
TEST_F(Dialog, NextDlgCtlMovesTheDefaultPushButtonStyle) {
    constexpr int kTab = 0;  // the Tab key through IsDialogMessageW, not a target
    // The steps run one after another in the same dialog, and each starts from the focus and
    // styles the previous one left. Moving or removing a step changes what the later ones should
    // expect; the Tab steps, for example, need the focus on kToggle first.
    static const struct {
        const char* what;
        int target;
        bool toggleDefault;
        bool secondDefault;
        int focus;  // where the focus is then
    } kSteps[] = {
        {"to the plain push button", kSecond, false, true, kSecond},
        {"to the static text", kStatus, true, false, kStatus},
        {"to the plain push button again", kSecond, false, true, kSecond},
        {"to DM_GETDEFID's push button", kToggle, true, false, kToggle},
        {"Tab to the plain push button", kTab, false, true, kSecond},
        {"Tab back to DM_GETDEFID's push button", kTab, true, false, kToggle},
    };
    struct Seen {
        int focus;
        bool toggleDefault, secondDefault;
        LRESULT defId;
    };
    std::vector<Seen> seen;
    m_script.onKick = [&](HWND h) {
        HWND second = GetDlgItem(h, kSecond);
        for (const auto& step : kSteps) {
            if (step.target == kTab) {
                // Built by hand and passed on directly, so the effect can be read on the next
                // line. An injected key would stay queued until this hook had returned.
                MSG msg{GetFocus(), WM_KEYDOWN, VK_TAB, 1, 0, {}};
                IsDialogMessageW(h, &msg);
            } else {
                // TRUE in lParam says that wParam is the handle of the control to focus; with
                // FALSE it would be read as a direction, next or previous.
                SendMessageW(h, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(h, step.target)), TRUE);
            }
            seen.push_back({GetDlgCtrlID(GetFocus()), IsDefaultStyled(g_script->button),
                            IsDefaultStyled(second), SendMessageW(h, DM_GETDEFID, 0, 0)});
        }
        EndDialog(h, 1);
    };
    ASSERT_EQ(1, Run(WithSecondButton()));
    // Checked before the loop, which uses the same index for the steps and the results.
    ASSERT_EQ(std::size(kSteps), seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        const auto& step = kSteps[i];
        EXPECT_EQ(step.focus, seen[i].focus) << step.what;
        EXPECT_EQ(step.toggleDefault, seen[i].toggleDefault) << step.what;
        EXPECT_EQ(step.secondDefault, seen[i].secondDefault) << step.what;
        // Only the style moves. Because the default id stays, the dialog manager can find the
        // button to give the style back to when the focus goes to the static text.
        EXPECT_EQ(MAKELRESULT(kToggle, DC_HASDEFID), seen[i].defId) << step.what << ": the default id stays";
    }
}

// Enter presses the focused push button, else DM_GETDEFID's, else IDOK: which
// window the key message is addressed to does not matter.
TEST_F(Dialog, EnterPressesTheFocusedPushButtonElseTheDefault) {
    // In the last case the focused static is no push button and no control has the default style,
    // so Enter falls through to IDOK. It is sent although the dialog has no control with that id,
    // and although the key was addressed to kSecond.
    static const struct {
        const char* what;
        DWORD toggleStyle;
        int focus;
        int addressedTo;  // 0: the dialog
        int pressed;
    } kCases[] = {
        {"focus on a push button, key to the dialog", 0x50010001, kSecond, 0, kSecond},
        {"focus on a push button, key to another push button", 0x50010001, kSecond, kToggle, kSecond},
        {"focus on the static, key to a push button", 0x50010001, kStatus, kSecond, kToggle},
        {"focus on the static, no default push button", 0x50010000, kStatus, kSecond, IDOK},
    };
    for (const auto& c : kCases) {
        m_script = Script{};
        // With no end ids the command cannot end the run, so EndDialog below gives 1 in every case
        // and the pressed id is read from the log.
        m_script.endIds = {};
        m_script.onKick = [&c](HWND h) {
            SetFocus(GetDlgItem(h, c.focus));
            MSG msg{c.addressedTo != 0 ? GetDlgItem(h, c.addressedTo) : h, WM_KEYDOWN, VK_RETURN, 1, 0, {}};
            IsDialogMessageW(h, &msg);
            EndDialog(h, 1);
        };
        MessageLog log({WM_COMMAND});
        EXPECT_EQ(1, Run(WithSecondButton(c.toggleStyle))) << c.what;
        std::vector<Expected> expected = {{0, WM_COMMAND, MAKEWPARAM(c.pressed, BN_CLICKED), false, kSent}};
        EXPECT_EQ("", CompareSequence(log.Messages(), Windows(), expected)) << c.what;
    }
}

// Without a WS_TABSTOP control the focus goes to the first control that can
// take it: visible and enabled.
TEST_F(Dialog, WithoutTabStopsTheFirstControlThatCanTakeTheFocusGetsIt) {
    // The disabled and the hidden button come first, so taking simply the first item would give
    // the wrong control. The main push button is replaced as well, so the script's button handle
    // is null in this test.
    auto layout = usertest::MainDialog();
    layout.items = {
        {0x0080, u"", u"Disabled", 1004, 0x58000000, 1, 1, 20, 10, 0, {}},
        {0x0080, u"", u"Hidden", 1005, 0x40000000, 1, 12, 20, 10, 0, {}},
        {0x0080, u"", u"Takes it", kSecond, 0x50000000, 1, 23, 20, 10, 0, {}},
        {0x0082, u"", u"Text", kStatus, 0x50000000, 30, 1, 20, 10, 0, {}},
    };
    static const struct {
        const char* what;
        BOOL initReturn;
        bool focusTheDialog;  // SetFocus(dialog) in the loop: WM_SETFOCUS to the dialog
    } kCases[] = {
        {"WM_INITDIALOG returns TRUE", TRUE, false},
        {"the dialog gets WM_SETFOCUS", FALSE, true},
    };
    for (const auto& c : kCases) {
        m_script = Script{};
        m_script.initReturn = c.initReturn;
        int focused = -1;
        m_script.onKick = [&](HWND h) {
            // The second way to the same rule: WM_INITDIALOG returned FALSE, so nothing has the
            // focus yet, and the dialog has to pass the focus it gets on to a control.
            if (c.focusTheDialog) SetFocus(h);
            focused = GetDlgCtrlID(GetFocus());
            EndDialog(h, 1);
        };
        EXPECT_EQ(1, Run(layout)) << c.what;
        EXPECT_EQ(kSecond, focused) << c.what;
    }
}

// Controls made from a template: WS_CHILD and never WS_POPUP, WS_BORDER drawn as
// the 3-D client edge, and WS_EX_NOPARENTNOTIFY.
TEST_F(Dialog, TemplateControlsGetTheDialogManagersStyles) {
    // In the first row 0xd0800000 loses WS_POPUP (0x80000000) and WS_BORDER (0x00800000), which
    // leaves 0x50000000. Its extended style becomes WS_EX_TRANSPARENT 0x20 + WS_EX_CLIENTEDGE
    // 0x200 + WS_EX_NOPARENTNOTIFY 0x4 = 0x224.
    static const struct {
        const char* what;
        DWORD style, exStyle;
        DWORD expectedStyle, expectedExStyle;
    } kCases[] = {
        {"pop-up, child, visible, border", 0xd0800000, WS_EX_TRANSPARENT, 0x50000000, 0x224},
        {"a plain child", 0x50010000, 0, 0x50010000, WS_EX_NOPARENTNOTIFY},
        {"without WS_CHILD", WS_VISIBLE, 0, WS_CHILD | WS_VISIBLE, WS_EX_NOPARENTNOTIFY},
    };
    auto layout = usertest::MainDialog();
    for (size_t i = 0; i < std::size(kCases); ++i)
        layout.items.push_back({0x0082,
                                u"",
                                u"x",
                                static_cast<DWORD>(2000 + i),
                                kCases[i].style,
                                1,
                                1,
                                10,
                                10,
                                kCases[i].exStyle,
                                {}});
    struct Seen {
        LONG style, exStyle;
        HWND parent;
    };
    std::vector<Seen> seen;
    m_script.onKick = [&](HWND h) {
        // The ids 2000 + i are the ones the items were given above, so result i belongs to case i.
        // The styles are read here because the controls are gone once the run ends.
        for (size_t i = 0; i < std::size(kCases); ++i) {
            HWND item = GetDlgItem(h, static_cast<int>(2000 + i));
            seen.push_back(
                {GetWindowLongW(item, GWL_STYLE), GetWindowLongW(item, GWL_EXSTYLE), GetParent(item)});
        }
        EndDialog(h, 1);
    };
    ASSERT_EQ(1, Run(layout));
    ASSERT_EQ(std::size(kCases), seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(static_cast<LONG>(kCases[i].expectedStyle), seen[i].style) << kCases[i].what;
        EXPECT_EQ(static_cast<LONG>(kCases[i].expectedExStyle), seen[i].exStyle) << kCases[i].what;
        EXPECT_EQ(m_script.dialog, seen[i].parent) << kCases[i].what;
    }
}

}  // namespace
