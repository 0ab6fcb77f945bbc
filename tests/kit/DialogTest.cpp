// CDialogImpl and CWinDataExchange on a real modal run of the test dialog
// (kit-test.rc): DoModal's results, the dialog procedure's results, when the
// object holds its window handle, and control binding.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "AppModule.h"
#include "DataExchange.h"
#include "DialogImpl.h"
#include "KitTestResource.h"
#include "MessageMap.h"
#include "testing/CeTest.h"

// The fixture below calls Init on this object before each test and Term after it, so no dialog
// here runs outside that pair.
CAppModule _Module;

namespace {

const UINT kAnswer = WM_USER + 10;    // handled: 42
const UINT kDeclined = WM_USER + 11;  // its handler clears the handled flag
const UINT kUnmapped = WM_USER + 12;
const UINT kProbe = WM_USER + 13;  // notes the focus, then ends the dialog

// The scripted dialog of these tests. DoModal returns only when the dialog has ended, so a test
// does its work in onInit, inside the modal run, and reads the recorded public fields afterwards.
// The template id is a parameter so that the same class can also be run on an id that has no
// dialog.
template <UINT Template>
class CTestDlgT : public CDialogImpl<CTestDlgT<Template>>, public CWinDataExchange<CTestDlgT<Template>> {
public:
    enum { IDD = Template };

    // IDOK and kUnmapped have no entry on purpose: tests below rely on both falling through the
    // map.
    BEGIN_MSG_MAP(CTestDlgT)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_NCDESTROY, OnNcDestroy)
    MESSAGE_HANDLER(kAnswer, OnAnswer)
    MESSAGE_HANDLER(kDeclined, OnDeclined)
    MESSAGE_HANDLER(kProbe, OnProbe)
    COMMAND_ID_HANDLER(IDC_PRESS, OnPress)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    END_MSG_MAP()

    BEGIN_DDX_MAP(CTestDlgT)
    DDX_CONTROL_HANDLE(IDC_PRESS, m_press)
    DDX_CONTROL_HANDLE(IDC_LABEL, m_label)
    DDX_CONTROL_HANDLE(IDC_NOT_IN_TEMPLATE, m_missing)
    END_DDX_MAP()

    // What the test does inside WM_INITDIALOG; its result is the handler's.
    std::function<LRESULT(CTestDlgT&)> onInit = [](CTestDlgT&) { return TRUE; };

    struct Seen {
        UINT msg;
        bool handleSet;  // m_hWnd held the window when the map saw the message
    };
    // Filled by the derived CRecordingDlgT, in order of arrival; this class itself never adds to
    // it.
    std::vector<Seen> seen;
    std::vector<UINT> commands;
    // A copy of the handle taken in WM_INITDIALOG. It outlasts m_hWnd, so the destroy handlers can
    // compare against it and the tests can ask afterwards whether the window is gone.
    HWND window = NULL;
    bool heldInDestroy = false, heldInNcDestroy = false;
    HWND focusAtProbe = NULL, buttonAtProbe = NULL;

    CWindow m_press, m_label, m_missing;

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
        // The base class depends on the template parameter, so its members are found only through
        // this->.
        window = this->m_hWnd;
        return onInit(*this);
    }
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
        heldInDestroy = this->m_hWnd == window;
        return 0;
    }
    // Only observes: clearing the flag lets the message go on as if the map had no entry for it.
    LRESULT OnNcDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
        heldInNcDestroy = this->m_hWnd == window;
        bHandled = FALSE;
        return 0;
    }
    LRESULT OnAnswer(UINT, WPARAM, LPARAM, BOOL&) { return 42; }
    // The 55 must get lost, since the flag is cleared; ResultsOfTheDialogProcedure checks that the
    // sender gets 0 and that the stored result stays as it was.
    LRESULT OnDeclined(UINT, WPARAM, LPARAM, BOOL& bHandled) {
        bHandled = FALSE;
        return 55;
    }
    // The focus is noted before EndDialog, because ending the dialog takes the focus away from its
    // controls.
    LRESULT OnProbe(UINT, WPARAM, LPARAM, BOOL&) {
        focusAtProbe = ::GetFocus();
        buttonAtProbe = this->GetDlgItem(IDC_PRESS);
        this->EndDialog(IDCANCEL);
        return 0;
    }
    // The notification code goes into the dialog's result, so the caller of DoModal can see that
    // it arrived: code 0x0123 is 291 and gives 1291.
    LRESULT OnPress(WORD wNotifyCode, WORD wID, HWND, BOOL&) {
        commands.push_back(wID);
        this->EndDialog(1000 + wNotifyCode);
        return 0;
    }
    LRESULT OnCancel(WORD, WORD wID, HWND, BOOL&) {
        commands.push_back(wID);
        this->EndDialog(wID);
        return 0;
    }
};

// Records what reaches the map, around the map itself.
template <UINT Template>
class CRecordingDlgT : public CTestDlgT<Template> {
public:
    // Overrides the map function to note each message before any handler runs, so handleSet shows
    // the state the map found and not one that a handler left.
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override {
        // Without the NULL test, an empty m_hWnd and a NULL hWnd would compare equal and count as
        // held.
        this->seen.push_back({uMsg, this->m_hWnd == hWnd && hWnd != NULL});
        return CTestDlgT<Template>::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    }
};

using CTestDlg = CRecordingDlgT<IDD_TEST>;
using CMissingDlg = CRecordingDlgT<IDD_NOT_IN_RESOURCES>;

class KitDialog : public ::testing::Test {
protected:
    void SetUp() override { _Module.Init(NULL, GetModuleHandleW(NULL)); }
    // Faults are cleared here as well as in the tests, so one left armed by a test that stopped
    // early cannot fail a call in the next.
    void TearDown() override {
        ce::test::ClearFaults();
        _Module.Term();
    }
};

TEST_F(KitDialog, DoModalReturnsWhatEndsTheDialog) {
    // Zero means "none" in msg and endInInit, so a row cannot ask for message 0 or for a dialog
    // result of 0 set during initialisation.
    const struct {
        const char* what;
        UINT msg;  // posted from WM_INITDIALOG, after the others (0: none)
        WPARAM wParam;
        INT_PTR endInInit;  // EndDialog value called in WM_INITDIALOG (0: none)
        INT_PTR expected;
        std::vector<UINT> commands;
    } cases[] = {
        {"EndDialog while initialising", 0, 0, 7, 7, {}},
        {"cancel command", WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0, IDCANCEL, {IDCANCEL}},
        {"close box", WM_CLOSE, 0, 0, IDCANCEL, {IDCANCEL}},
        {"button id, any notification",
         WM_COMMAND,
         MAKEWPARAM(IDC_PRESS, 0x0123),
         0,
         1000 + 0x123,
         {IDC_PRESS}},
        {"IDOK is not in the map: nothing ends",
         WM_COMMAND,
         MAKEWPARAM(IDOK, BN_CLICKED),
         0,
         IDCANCEL,
         {IDCANCEL}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTestDlg dlg;
        dlg.onInit = [&](CTestDlgT<IDD_TEST>& d) {
            if (c.endInInit) d.EndDialog(static_cast<int>(c.endInInit));
            // Posted, not sent: the message waits in the queue until WM_INITDIALOG has returned
            // and then comes through the modal loop like real input.
            if (c.msg) PostMessageW(d.m_hWnd, c.msg, c.wParam, 0);
            // Nothing would end the dialog after an unmapped IDOK, so a cancel is queued behind
            // it. Posted messages keep their order, so a command list of IDCANCEL alone shows that
            // IDOK went by first without reaching a handler.
            if (c.msg == WM_COMMAND && LOWORD(c.wParam) == IDOK)
                PostMessageW(d.m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return TRUE;
        };
        EXPECT_EQ(c.expected, dlg.DoModal(NULL, 0));
        EXPECT_EQ(c.commands, dlg.commands);
        // The object outlives its window and must be empty again after each way of ending.
        EXPECT_EQ(nullptr, dlg.m_hWnd);
    }
}

// The first row fails by itself, as its template id has no dialog; the others use the good
// template and arm a fault in one step of DoModal: finding the resource, loading it or creating
// the dialog. Each must give -1, with the last error of the step that failed.
TEST_F(KitDialog, DoModalFailsWithoutItsTemplate) {
    const struct {
        const char* what;
        bool missing;
        const char* fault;
        DWORD error;
    } cases[] = {
        {"template not in the resources", true, nullptr, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"template not found", false, "FindResourceW", ERROR_RESOURCE_DATA_NOT_FOUND},
        {"template not loaded", false, "LoadResource", ERROR_NOT_ENOUGH_MEMORY},
        {"dialog not created", false, "DialogBoxIndirectParamW", ERROR_NOT_ENOUGH_MEMORY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fault) ce::test::FailNext(c.fault, c.error);
        // A marker that no row expects, so an error left over from earlier calls cannot pass for
        // the one DoModal should leave.
        SetLastError(0xdeadbeef);
        CMissingDlg missing;
        CTestDlg failing;
        INT_PTR result = c.missing ? missing.DoModal(NULL, 0) : failing.DoModal(NULL, 0);
        EXPECT_EQ(-1, result);
        EXPECT_EQ(c.error, GetLastError());
        EXPECT_TRUE(missing.seen.empty());
        EXPECT_TRUE(failing.seen.empty());
        EXPECT_EQ(nullptr, failing.m_hWnd);

        // The failed run leaves nothing behind: the next dialog binds to its own object.
        CTestDlg next;
        // Ends with 9, a value no failed run gives, so the result shows that this dialog's own
        // handler ran.
        next.onInit = [](CTestDlgT<IDD_TEST>& d) {
            d.EndDialog(9);
            return TRUE;
        };
        EXPECT_EQ(9, next.DoModal(NULL, 0));
        EXPECT_NE(nullptr, next.window);
        EXPECT_TRUE(failing.seen.empty());
    }
}

TEST_F(KitDialog, DoModalOfARunningDialogFails) {
    CTestDlg dlg;
    INT_PTR inner = 0;
    dlg.onInit = [&](CTestDlgT<IDD_TEST>& d) {
        // The outer window already exists here and the object holds its handle, so the nested call
        // has to be refused with -1 while the outer dialog carries on and still ends with 3.
        inner = d.DoModal(NULL, 0);
        d.EndDialog(3);
        return TRUE;
    };
    EXPECT_EQ(3, dlg.DoModal(NULL, 0));
    EXPECT_EQ(-1, inner) << "a second window would take over the object";
    size_t inits = 0;
    // The comparison adds 1 for each WM_INITDIALOG. A total of one shows that the nested call
    // brought no second dialog to this object.
    for (const auto& s : dlg.seen) inits += s.msg == WM_INITDIALOG;
    EXPECT_EQ(1u, inits);
}

TEST_F(KitDialog, HoldsItsWindowFromTheFirstMessageUntilAfterDestroy) {
    CTestDlg dlg;
    dlg.onInit = [](CTestDlgT<IDD_TEST>& d) {
        d.EndDialog(IDCANCEL);
        return TRUE;
    };
    EXPECT_EQ(nullptr, dlg.m_hWnd);
    ASSERT_EQ(IDCANCEL, dlg.DoModal(NULL, 0));

    ASSERT_FALSE(dlg.seen.empty());
    // WM_SETFONT comes while the dialog is still being created, so the handle has to be bound
    // before that and not in WM_INITDIALOG.
    EXPECT_EQ(UINT(WM_SETFONT), dlg.seen.front().msg) << "the first message, before WM_INITDIALOG";
    for (const auto& s : dlg.seen) EXPECT_TRUE(s.handleSet) << "message 0x" << std::hex << s.msg;
    EXPECT_TRUE(dlg.heldInDestroy);
    EXPECT_TRUE(dlg.heldInNcDestroy);
    // WM_NCDESTROY is the last message a window gets. The handle must still be held while the map
    // sees it and be cleared only afterwards, as the next check shows.
    EXPECT_EQ(UINT(WM_NCDESTROY), dlg.seen.back().msg);
    EXPECT_EQ(nullptr, dlg.m_hWnd);
    EXPECT_FALSE(IsWindow(dlg.window));
}

TEST_F(KitDialog, ResultsOfTheDialogProcedure) {
    struct Results {
        // Each result is kept twice: what SendMessage returned, and what the dialog's
        // DWL_MSGRESULT slot held right after the call.
        LRESULT answer = 0, answerStored = 0, declined = 0, declinedStored = 0, unmapped = 0;
    } r;
    CTestDlg dlg;
    dlg.onInit = [&](CTestDlgT<IDD_TEST>& d) {
        r.answer = d.SendMessage(kAnswer);
        r.answerStored = GetWindowLongW(d.m_hWnd, DWL_MSGRESULT);
        // The order matters: the slot holds 42 from kAnswer by now, so finding 42 again after this
        // call proves that the declined 55 was not written there.
        r.declined = d.SendMessage(kDeclined);
        r.declinedStored = GetWindowLongW(d.m_hWnd, DWL_MSGRESULT);
        r.unmapped = d.SendMessage(kUnmapped);
        d.EndDialog(IDCANCEL);
        return TRUE;
    };
    ASSERT_EQ(IDCANCEL, dlg.DoModal(NULL, 0));
    EXPECT_EQ(42, r.answer);
    EXPECT_EQ(42, r.answerStored);
    EXPECT_EQ(0, r.declined) << "declined: the dialog manager's default";
    EXPECT_EQ(42, r.declinedStored) << "not stored";
    EXPECT_EQ(0, r.unmapped);
}

// WM_INITDIALOG's result goes back as the procedure's own return value: the
// dialog manager sets the focus only when it is non-zero.
TEST_F(KitDialog, InitDialogResultDecidesTheFocus) {
    const struct {
        LRESULT result;
        bool buttonFocused;
    } cases[] = {{TRUE, true}, {FALSE, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        CTestDlg dlg;
        dlg.onInit = [&](CTestDlgT<IDD_TEST>& d) {
            PostMessageW(d.m_hWnd, kProbe, 0, 0);  // handled once initialisation is over
            return c.result;
        };
        ASSERT_EQ(IDCANCEL, dlg.DoModal(NULL, 0));
        ASSERT_NE(nullptr, dlg.window);
        // The NULL test matters because two NULL handles would compare equal and look like a
        // focused button.
        EXPECT_EQ(c.buttonFocused, dlg.focusAtProbe != NULL && dlg.focusAtProbe == dlg.buttonAtProbe);
    }
}

TEST_F(KitDialog, BindsEmptyWrappersOnly) {
    // The wrappers change with each exchange below, so their handles are copied out after every
    // step and compared once the dialog is over.
    struct Bound {
        HWND button = NULL, labelWindow = NULL;
        HWND press = NULL, label = NULL, missing = NULL;  // after loading all
        HWND savedPress = NULL, savedLabel = NULL;        // after saving into empty wrappers
        HWND onePress = NULL, oneLabel = NULL;            // after loading IDC_LABEL alone
        std::u16string pressText, labelText;
    } b;
    CTestDlg dlg;
    dlg.onInit = [&](CTestDlgT<IDD_TEST>& d) {
        b.button = d.GetDlgItem(IDC_PRESS);
        b.labelWindow = d.GetDlgItem(IDC_LABEL);
        // Binding the label's wrapper to the button makes a wrong overwrite visible: if loading
        // replaced the handle, m_label would hold the label window instead.
        d.m_label = b.button;  // already bound, to another window: must stay so
        d.DoDataExchange(DDX_LOAD);
        b.press = d.m_press;
        b.label = d.m_label;
        b.missing = d.m_missing;
        WCHAR text[32] = {};
        GetWindowTextW(b.button, text, 32);
        b.pressText = text;
        GetWindowTextW(b.labelWindow, text, 32);
        b.labelText = text;

        // Detach empties the wrappers without destroying the controls, so the next two exchanges
        // start from NULL on live windows.
        d.m_press.Detach();
        d.m_label.Detach();
        // Saving must not bind: both wrappers are empty before it and are expected to be empty
        // after it.
        d.DoDataExchange(DDX_SAVE);
        b.savedPress = d.m_press;
        b.savedLabel = d.m_label;
        // With an id given, only that control's entry takes part: m_label gets the label window
        // and m_press stays empty.
        d.DoDataExchange(DDX_LOAD, IDC_LABEL);
        b.onePress = d.m_press;
        b.oneLabel = d.m_label;
        d.EndDialog(IDCANCEL);
        return TRUE;
    };
    ASSERT_EQ(IDCANCEL, dlg.DoModal(NULL, 0));
    ASSERT_NE(nullptr, b.button);
    EXPECT_EQ(b.button, b.press);
    EXPECT_EQ(b.button, b.label) << "a bound wrapper keeps its handle";
    EXPECT_EQ(nullptr, b.missing) << "no such control";
    EXPECT_EQ(u"Press", b.pressText) << "binding writes nothing to the controls";
    EXPECT_EQ(u"Label", b.labelText);
    EXPECT_EQ(nullptr, b.savedPress);
    EXPECT_EQ(nullptr, b.savedLabel);
    EXPECT_EQ(nullptr, b.onePress);
    EXPECT_EQ(b.labelWindow, b.oneLabel);
}

}  // namespace
