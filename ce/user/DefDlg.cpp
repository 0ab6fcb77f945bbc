// The dialog manager: the dialog class's procedure, its default processing and
// the keyboard interface of IsDialogMessageW.
#include "base/Api.h"
#include "user/WindowManager.h"

using ce::trace::Dec;
using ce::trace::Hex;

namespace ce::user {
namespace {

// Routes a dialog's messages and keys. DialogProc offers each message to the program's procedure
// and hands what that declines to DefDlgProcW, which looks after the default button, font, focus
// and closing. IsDialogMessageW turns Tab, Escape and Enter into focus moves or WM_COMMAND unless
// the control claims the key, and dispatches the dialog's other messages itself. The shared state
// is the DialogState of a Window; it is touched only inside With, while messages are sent after
// With has returned.
constexpr UINT kWmCompareItem = 0x0039;
constexpr UINT kWmQueryDragIcon = 0x0037;
constexpr UINT kWmVKeyToItem = 0x002E;
constexpr UINT kWmCharToItem = 0x002F;
constexpr UINT kWmCtlColorFirst = 0x0132;
constexpr UINT kWmCtlColorLast = 0x0138;

// Messages whose result is the dialog procedure's return value, not DWL_MSGRESULT.
bool ReturnsDirectly(UINT message) {
    return message == WM_INITDIALOG || message == kWmCompareItem || message == kWmQueryDragIcon ||
           message == kWmVKeyToItem || message == kWmCharToItem ||
           (message >= kWmCtlColorFirst && message <= kWmCtlColorLast);
}

HWND ChildById(HWND dialog, int id) {
    return WithWindow(dialog, nullptr, [&](WindowTable& table, Window& window) -> HWND {
        for (HWND child : window.children)
            if (Window* c = table.Find(child); c != nullptr && c->id == id) return child;
        return nullptr;
    });
}

LRESULT DefaultDefId(HWND dialog) {
    return WithWindow(dialog, 0, [&](WindowTable& table, Window& window) -> LRESULT {
        if (!window.dialog) return 0;
        if (window.dialog->defId != 0) return MAKELRESULT(window.dialog->defId, DC_HASDEFID);
        for (HWND child : window.children) {
            Window* c = table.Find(child);
            if (c != nullptr && c->cls->kind == ClassKind::Button &&
                (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                return MAKELRESULT(c->id, DC_HASDEFID);
        }
        return 0;
    });
}

void SetDefId(HWND dialog, int id) {
    LRESULT old = DefaultDefId(dialog);
    WithWindow(dialog, [&](WindowTable&, Window& window) {
        if (window.dialog) window.dialog->defId = id;
    });
    if (HIWORD(old) == DC_HASDEFID && LOWORD(old) != id)
        if (HWND previous = ChildById(dialog, LOWORD(old)))
            SendMessageW(previous, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    if (HWND next = ChildById(dialog, id)) {
        LRESULT code = SendMessageW(next, WM_GETDLGCODE, 0, 0);
        if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))
            SendMessageW(next, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    }
}

// WM_GETDLGCODE of a control; 0 when it is gone.
LRESULT DlgCode(HWND control) {
    LRESULT code = 0;
    return SendTo(control, WM_GETDLGCODE, 0, 0, &code) == ERROR_SUCCESS ? code : 0;
}

bool IsPushButton(HWND control) {
    return (DlgCode(control) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

// The default push button's style follows the focus: a push button that takes
// it becomes the default one; any other control gives the style back to the
// button DM_GETDEFID names, whose id stays the default id.
void MoveDefaultStyle(HWND dialog, HWND focused) {
    LRESULT def = DefaultDefId(dialog);
    int defId = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : 0;
    std::vector<HWND> children = WithWindow(dialog, {}, [&](WindowTable&, Window& window) {
        if (!window.dialog) return std::vector<HWND>{};
        window.dialog->defId = defId;  // no longer "the first BS_DEFPUSHBUTTON"
        return window.children;
    });
    HWND styled = focused != nullptr && IsPushButton(focused) ? focused : ChildById(dialog, defId);
    for (HWND child : children)
        if (child != styled && (DlgCode(child) & DLGC_DEFPUSHBUTTON))
            SendMessageW(child, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    if (styled != nullptr && (DlgCode(styled) & DLGC_UNDEFPUSHBUTTON))
        SendMessageW(styled, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

void FocusFirstOrSaved(HWND dialog) {
    HWND target = nullptr;
    bool isDialog = WithWindow(dialog, false, [&](WindowTable& table, Window& window) {
        if (!window.dialog) return false;
        Window* saved = table.Find(window.dialog->savedFocus);
        if (saved != nullptr && table.IsDescendant(dialog, saved->hwnd) && !(saved->style & WS_DISABLED))
            target = saved->hwnd;
        return true;
    });
    if (!isDialog) return;
    if (target == nullptr) target = FirstFocus(dialog);
    if (target != nullptr) ChangeFocus(target);
}

// A disabled control blocks its command, so Escape does nothing while the Cancel button is
// disabled. An id without a control is still sent, with a null lParam, so a dialog that has no
// Cancel button can be cancelled from the keyboard.
void Command(HWND dialog, int id) {
    HWND control = ChildById(dialog, id);
    if (control != nullptr && !IsWindowEnabled(control)) return;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

}  // namespace

LRESULT CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    DLGPROC proc = nullptr;
    WithWindow(hwnd, [&](WindowTable&, Window& window) {
        if (window.dialog) proc = window.dialog->proc;
    });
    if (proc != nullptr) {
        INT_PTR handled = proc(hwnd, message, wParam, lParam);
        if (handled || message == WM_INITDIALOG) {
            if (ReturnsDirectly(message)) return handled;
            return WithWindow(hwnd, 0, [&](WindowTable&, Window& window) -> LRESULT {
                return window.dialog ? window.dialog->msgResult : 0;
            });
        }
    }
    return DefDlgProcW(hwnd, message, wParam, lParam);
}

}  // namespace ce::user

using namespace ce::user;

namespace {

LRESULT DefDlgImpl(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
    case WM_SETFONT:
        WithWindow(hDlg, [&](WindowTable&, Window& window) {
            if (window.dialog) window.dialog->font = reinterpret_cast<HFONT>(wParam);
        });
        return 0;
    case WM_GETFONT:
        return WithWindow(hDlg, 0, [&](WindowTable&, Window& window) -> LRESULT {
            return window.dialog ? reinterpret_cast<LRESULT>(window.dialog->font) : 0;
        });
    case DM_GETDEFID: return DefaultDefId(hDlg);
    case DM_SETDEFID: SetDefId(hDlg, static_cast<int>(wParam)); return TRUE;
    case WM_CLOSE:
        PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(ChildById(hDlg, IDCANCEL)));
        return 0;
    case WM_SETFOCUS: FocusFirstOrSaved(hDlg); return 0;
    case WM_NEXTDLGCTL: {
        HWND target =
            LOWORD(lParam) ? reinterpret_cast<HWND>(wParam) : NextTabStop(hDlg, GetFocus(), wParam != 0);
        if (target != nullptr) SetFocus(target);
        MoveDefaultStyle(hDlg, target);
        return 0;
    }
    case WM_INITDIALOG:
    case WM_GETDLGCODE: return 0;
    default: return DefWindowProcW(hDlg, Msg, wParam, lParam);
    }
}

BOOL IsDialogMessageImpl(HWND hDlg, LPMSG lpMsg) {
    if (hDlg == nullptr || lpMsg == nullptr) return FALSE;
    bool ours = WithWindow(
        hDlg, false, [&](WindowTable& table, Window&) { return table.IsDescendant(hDlg, lpMsg->hwnd); });
    if (!ours) return FALSE;
    if (lpMsg->message == WM_KEYDOWN) {
        LRESULT code =
            SendMessageW(lpMsg->hwnd, WM_GETDLGCODE, lpMsg->wParam, reinterpret_cast<LPARAM>(lpMsg));
        bool wantsAll = (code & DLGC_WANTALLKEYS) != 0;
        switch (wantsAll ? 0 : lpMsg->wParam) {
        case VK_TAB:
            if (code & DLGC_WANTTAB) break;
            // As a program would move it, so that the default push-button style
            // follows the focus. Forwards only: the layer keeps no shift state.
            SendMessageW(hDlg, WM_NEXTDLGCTL, 0, 0);
            return TRUE;
        case VK_ESCAPE: Command(hDlg, IDCANCEL); return TRUE;
        case VK_RETURN: {
            // The focused push button, else the default one, else IDOK: never
            // simply the window the key was addressed to.
            int id = IDOK;
            HWND focus = GetFocus();
            bool focusInDialog = TheWindows().With([&](WindowTable& table) {
                return focus != nullptr && focus != hDlg && table.IsDescendant(hDlg, focus);
            });
            if (focusInDialog && IsPushButton(focus)) {
                id = GetDlgCtrlID(focus);
            } else {
                LRESULT def = SendMessageW(hDlg, DM_GETDEFID, 0, 0);
                if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
            }
            Command(hDlg, id);
            return TRUE;
        }
        default: break;
        }
    }
    TranslateMessage(lpMsg);
    DispatchMessageW(lpMsg);
    return TRUE;
}

}  // namespace

extern "C" BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
    return ce::api::Infallible(
        "IsDialogMessageW", [&] { return IsDialogMessageImpl(hDlg, lpMsg); },
        CE_ARGS(Hex(hDlg), Hex(lpMsg != nullptr ? lpMsg->message : 0)));
}

// These two are calls of the functions they are made of, as in Win32: a failing
// GetDlgItem or SetWindowTextW is their failure, with its error.
extern "C" BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
    return ce::api::Enter(
        "SetDlgItemTextW", FALSE,
        [&](BOOL& result) -> DWORD {
            HWND control = GetDlgItem(hDlg, nIDDlgItem);
            // A null control short-circuits the call to SetWindowTextW, so the error returned is
            // that of whichever call failed.
            if (control == nullptr || !SetWindowTextW(control, lpString)) return GetLastError();
            result = TRUE;
            return ERROR_SUCCESS;
        },
        CE_ARGS(Hex(hDlg), Dec(nIDDlgItem), ce::trace::Str(lpString)));
}

extern "C" LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam,
                                              LPARAM lParam) {
    return ce::api::Enter(
        "SendDlgItemMessageW", LRESULT(0),
        [&](LRESULT& result) -> DWORD {
            HWND control = GetDlgItem(hDlg, nIDDlgItem);
            if (control == nullptr) return GetLastError();
            // The control's own answer may also be 0, so a zero result alone does not show that
            // the control was missing.
            result = SendMessageW(control, Msg, wParam, lParam);
            return ERROR_SUCCESS;
        },
        CE_ARGS(Hex(hDlg), Dec(nIDDlgItem), Hex(Msg)));
}

extern "C" LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return ce::api::Infallible(
        "DefDlgProcW", [&] { return DefDlgImpl(hDlg, Msg, wParam, lParam); },
        CE_ARGS(Hex(hDlg), Hex(Msg), Hex(wParam), Hex(lParam)));
}
