// Common controls initialisation. The program's classes are all predefined, so
// any class flags are accepted and nothing is registered.
#include <commctrl.h>

#include "base/Fault.h"
#include "base/Trace.h"

using ce::trace::Dec;
using ce::trace::Hex;

extern "C" BOOL WINAPI InitCommonControlsEx(LPINITCOMMONCONTROLSEX lpInitCtrls) {
    DWORD e;
    BOOL ok = FALSE;
    if (ce::fault::Take("InitCommonControlsEx", &e)) {
        SetLastError(e);
    } else if (lpInitCtrls == nullptr || lpInitCtrls->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else {
        ok = TRUE;
    }
    CE_TRACE_CALL("InitCommonControlsEx", ok, !ok,
                  Dec(lpInitCtrls != nullptr ? lpInitCtrls->dwSize : 0),
                  Hex(lpInitCtrls != nullptr ? lpInitCtrls->dwICC : 0));
    return ok;
}

extern "C" void WINAPI InitCommonControls(void) {
    if (ce::trace::Enabled()) ce::trace::Call("InitCommonControls", 0, false);
}
