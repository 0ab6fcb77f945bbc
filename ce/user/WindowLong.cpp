// Window longs and window texts.
#include "base/Api.h"
#include "user/WindowManager.h"

using ce::trace::Dec;
using ce::trace::Hex;
using ce::trace::Str;

namespace ce::user {
namespace {

// Reads and replaces per-window values by index, and sets or fetches window text. The long
// functions work on the window's fields and, for dialogs, on its DialogState, inside a single hold
// of the table's lock. The text functions touch no field: they send WM_SETTEXT, WM_GETTEXT or
// WM_GETTEXTLENGTH, so the window's own procedure decides the outcome. That procedure must run
// without the lock, which is why the two readers check the handle first, let the lock go and only
// then send.
constexpr bool kPointersFitInLong = sizeof(void*) <= sizeof(LONG);

// A procedure's address as a window long: exact where pointers are 32-bit;
// elsewhere the low 32 bits, made non-zero, so callers can tell "set" from "unset".
LONG ProcAsLong(const void* proc) {
    // Zero is kept for "no procedure", so a null address is the one input that gives 0.
    if (proc == nullptr) return 0;
    auto value = static_cast<LONG>(reinterpret_cast<uintptr_t>(proc));
    // With 64-bit pointers an address such as 0x100000000 has low 32 bits of 0; it becomes 1 so
    // that it doesn't read as unset.
    return value != 0 ? value : 1;
}

template <class Proc>
Proc LongAsProc(LONG value) {
    // Going through ULONG zero-extends the value. A LONG with its top bit set, such as 0x80000000,
    // would otherwise be sign-extended where pointers are wider.
    return reinterpret_cast<Proc>(static_cast<uintptr_t>(static_cast<ULONG>(value)));
}

}  // namespace
}  // namespace ce::user

using namespace ce::user;

extern "C" LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex) {
    return ce::api::Enter(
        "GetWindowLongW", LONG(0),
        [&](LONG& value) -> DWORD {
            return WithWindow(hWnd, [&](WindowTable&, Window& window) -> DWORD {
                DialogState* dialog = window.dialog.get();
                switch (nIndex) {
                case GWL_STYLE: value = static_cast<LONG>(window.style); break;
                case GWL_EXSTYLE: value = static_cast<LONG>(window.exStyle); break;
                case GWL_ID: value = window.id; break;
                case GWL_USERDATA: value = window.userData; break;
                case GWL_WNDPROC: value = ProcAsLong(reinterpret_cast<void*>(window.proc)); break;
                // The DWL_ indexes have a meaning only on a window that has a DialogState; on
                // other windows they fail like an unknown index.
                default:
                    if (dialog != nullptr && nIndex == DWL_MSGRESULT)
                        value = static_cast<LONG>(dialog->msgResult);
                    else if (dialog != nullptr && nIndex == DWL_DLGPROC)
                        value = ProcAsLong(reinterpret_cast<void*>(dialog->proc));
                    else if (dialog != nullptr && nIndex == DWL_USER)
                        value = dialog->user;
                    else
                        return ERROR_INVALID_INDEX;
                }
                return ERROR_SUCCESS;
            });
        },
        CE_ARGS(Hex(hWnd), Dec(nIndex)));
}

namespace {

DWORD SetWindowLong(HWND hWnd, int nIndex, LONG dwNewLong, LONG* previous) {
    return WithWindow(hWnd, [&](WindowTable&, Window& window) -> DWORD {
        DialogState* dialog = window.dialog.get();
        switch (nIndex) {
        case GWL_STYLE:
            *previous = static_cast<LONG>(window.style);
            window.style = static_cast<DWORD>(dwNewLong);
            break;
        case GWL_EXSTYLE:
            *previous = static_cast<LONG>(window.exStyle);
            window.exStyle = static_cast<DWORD>(dwNewLong);
            break;
        case GWL_ID:
            *previous = window.id;
            window.id = dwNewLong;
            break;
        case GWL_USERDATA:
            *previous = window.userData;
            window.userData = dwNewLong;
            break;
        case GWL_WNDPROC:
            // A null procedure is no change: the call only reads the current one.
            if (dwNewLong == 0) {
                *previous = ProcAsLong(reinterpret_cast<void*>(window.proc));
                return ERROR_SUCCESS;
            }
            if (!kPointersFitInLong) return ERROR_INVALID_INDEX;
            *previous = ProcAsLong(reinterpret_cast<void*>(window.proc));
            window.proc = LongAsProc<WNDPROC>(dwNewLong);
            break;
        default:
            if (dialog != nullptr && nIndex == DWL_MSGRESULT) {
                *previous = static_cast<LONG>(dialog->msgResult);
                dialog->msgResult = dwNewLong;
            } else if (dialog != nullptr && nIndex == DWL_DLGPROC && kPointersFitInLong) {
                *previous = ProcAsLong(reinterpret_cast<void*>(dialog->proc));
                dialog->proc = LongAsProc<DLGPROC>(dwNewLong);
            } else if (dialog != nullptr && nIndex == DWL_USER) {
                *previous = dialog->user;
                dialog->user = dwNewLong;
            } else {
                return ERROR_INVALID_INDEX;
            }
        }
        Touch();
        return ERROR_SUCCESS;
    });
}

}  // namespace

extern "C" LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
    return ce::api::Enter(
        "SetWindowLongW", LONG(0),
        [&](LONG& previous) -> DWORD { return SetWindowLong(hWnd, nIndex, dwNewLong, &previous); },
        CE_ARGS(Hex(hWnd), Dec(nIndex), Hex(static_cast<uint32_t>(dwNewLong))));
}

extern "C" BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
    return ce::api::Enter(
        "SetWindowTextW", FALSE,
        [&](BOOL& result) -> DWORD {
            // A window destroyed before its procedure ran fails as if it had never been.
            LRESULT set = FALSE;
            if (ce::user::SendTo(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString), &set) !=
                    ERROR_SUCCESS ||
                set == FALSE)
                return ERROR_INVALID_WINDOW_HANDLE;
            result = TRUE;
            return ERROR_SUCCESS;
        },
        CE_ARGS(Hex(hWnd), Str(lpString)));
}

extern "C" int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    return ce::api::Enter(
        "GetWindowTextW", 0,
        [&](int& length) -> DWORD {
            if (!IsLive(hWnd)) return ERROR_INVALID_WINDOW_HANDLE;
            if (lpString != nullptr && nMaxCount > 0) {
                // A procedure that copies nothing leaves an empty string.
                lpString[0] = 0;
                length = static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                                                       reinterpret_cast<LPARAM>(lpString)));
            }
            return ERROR_SUCCESS;
        },
        CE_ARGS(Hex(hWnd), Dec(nMaxCount)));
}

extern "C" int WINAPI GetWindowTextLengthW(HWND hWnd) {
    return ce::api::Enter(
        "GetWindowTextLengthW", 0,
        [&](int& length) -> DWORD {
            if (!IsLive(hWnd)) return ERROR_INVALID_WINDOW_HANDLE;
            length = static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
            return ERROR_SUCCESS;
        },
        CE_ARGS(Hex(hWnd)));
}
