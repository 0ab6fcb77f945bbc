// Window longs and window texts.
#include "base/Fault.h"
#include "base/Trace.h"
#include "user/WindowManager.h"

using ce::trace::Dec;
using ce::trace::Hex;
using ce::trace::Str;

namespace ce::user {
namespace {

constexpr bool kPointersFitInLong = sizeof(void*) <= sizeof(LONG);

// A procedure's address as a window long: exact where pointers are 32-bit;
// elsewhere the low 32 bits, made non-zero, so callers can tell "set" from "unset".
LONG ProcAsLong(const void* proc) {
    if (proc == nullptr) return 0;
    auto value = static_cast<LONG>(reinterpret_cast<uintptr_t>(proc));
    return value != 0 ? value : 1;
}

template <class Proc>
Proc LongAsProc(LONG value) {
    return reinterpret_cast<Proc>(static_cast<uintptr_t>(static_cast<ULONG>(value)));
}

}  // namespace
}  // namespace ce::user

using namespace ce::user;

extern "C" LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex) {
    LONG value = 0;
    bool failed = true;
    {
        WindowTable& table = TheTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        if (Window* window = FindOrFail(hWnd)) {
            failed = false;
            DialogState* dialog = window->dialog.get();
            switch (nIndex) {
            case GWL_STYLE: value = static_cast<LONG>(window->style); break;
            case GWL_EXSTYLE: value = static_cast<LONG>(window->exStyle); break;
            case GWL_ID: value = window->id; break;
            case GWL_USERDATA: value = window->userData; break;
            case GWL_WNDPROC: value = ProcAsLong(reinterpret_cast<void*>(window->proc)); break;
            default:
                if (dialog != nullptr && nIndex == DWL_MSGRESULT)
                    value = static_cast<LONG>(dialog->msgResult);
                else if (dialog != nullptr && nIndex == DWL_DLGPROC)
                    value = ProcAsLong(reinterpret_cast<void*>(dialog->proc));
                else if (dialog != nullptr && nIndex == DWL_USER)
                    value = dialog->user;
                else {
                    SetLastError(ERROR_INVALID_INDEX);
                    failed = true;
                }
            }
        }
    }
    CE_TRACE_CALL("GetWindowLongW", static_cast<uint32_t>(value), failed, Hex(hWnd), Dec(nIndex));
    return value;
}

extern "C" LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
    DWORD e;
    if (ce::fault::Take("SetWindowLongW", &e)) {
        SetLastError(e);
        return 0;
    }
    LONG previous = 0;
    bool failed = true;
    {
        WindowTable& table = TheTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        if (Window* window = FindOrFail(hWnd)) {
            failed = false;
            DialogState* dialog = window->dialog.get();
            auto badIndex = [&] {
                SetLastError(ERROR_INVALID_INDEX);
                failed = true;
            };
            switch (nIndex) {
            case GWL_STYLE:
                previous = static_cast<LONG>(window->style);
                window->style = static_cast<DWORD>(dwNewLong);
                break;
            case GWL_EXSTYLE:
                previous = static_cast<LONG>(window->exStyle);
                window->exStyle = static_cast<DWORD>(dwNewLong);
                break;
            case GWL_ID:
                previous = window->id;
                window->id = dwNewLong;
                break;
            case GWL_USERDATA:
                previous = window->userData;
                window->userData = dwNewLong;
                break;
            case GWL_WNDPROC:
                if (!kPointersFitInLong || dwNewLong == 0) {
                    badIndex();
                    break;
                }
                previous = ProcAsLong(reinterpret_cast<void*>(window->proc));
                window->proc = LongAsProc<WNDPROC>(dwNewLong);
                break;
            default:
                if (dialog != nullptr && nIndex == DWL_MSGRESULT) {
                    previous = static_cast<LONG>(dialog->msgResult);
                    dialog->msgResult = dwNewLong;
                } else if (dialog != nullptr && nIndex == DWL_DLGPROC && kPointersFitInLong) {
                    previous = ProcAsLong(reinterpret_cast<void*>(dialog->proc));
                    dialog->proc = LongAsProc<DLGPROC>(dwNewLong);
                } else if (dialog != nullptr && nIndex == DWL_USER) {
                    previous = dialog->user;
                    dialog->user = dwNewLong;
                } else {
                    badIndex();
                }
            }
            if (!failed) Touch();
        }
    }
    CE_TRACE_CALL("SetWindowLongW", static_cast<uint32_t>(previous), failed, Hex(hWnd),
                  Dec(nIndex), Hex(static_cast<uint32_t>(dwNewLong)));
    return previous;
}

namespace {

bool Exists(HWND hwnd) {
    WindowTable& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    return FindOrFail(hwnd) != nullptr;
}

}  // namespace

extern "C" BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
    DWORD e;
    if (ce::fault::Take("SetWindowTextW", &e)) {
        SetLastError(e);
        return FALSE;
    }
    BOOL ok = Exists(hWnd) &&
              SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) != FALSE;
    CE_TRACE_CALL("SetWindowTextW", ok, !ok, Hex(hWnd), Str(lpString));
    return ok;
}

extern "C" int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    int length = 0;
    bool failed = !Exists(hWnd);
    if (!failed && lpString != nullptr && nMaxCount > 0)
        length = static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                                               reinterpret_cast<LPARAM>(lpString)));
    CE_TRACE_CALL("GetWindowTextW", static_cast<uint64_t>(length), failed, Hex(hWnd),
                  Dec(nMaxCount));
    return length;
}

extern "C" int WINAPI GetWindowTextLengthW(HWND hWnd) {
    int length = 0;
    bool failed = !Exists(hWnd);
    if (!failed) length = static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
    CE_TRACE_CALL("GetWindowTextLengthW", static_cast<uint64_t>(length), failed, Hex(hWnd));
    return length;
}
