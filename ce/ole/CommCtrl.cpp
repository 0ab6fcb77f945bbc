// Common controls initialisation. The program's classes are all predefined, so
// any class flags are accepted and nothing is registered.
#include <commctrl.h>

#include "base/Api.h"

using ce::trace::Dec;
using ce::trace::Hex;

extern "C" BOOL WINAPI InitCommonControlsEx(LPINITCOMMONCONTROLSEX lpInitCtrls) {
    return ce::api::Enter(
        "InitCommonControlsEx", FALSE,
        [&](BOOL& result) -> DWORD {
            if (lpInitCtrls == nullptr || lpInitCtrls->dwSize != sizeof(INITCOMMONCONTROLSEX))
                return ERROR_INVALID_PARAMETER;
            result = TRUE;
            return ERROR_SUCCESS;
        },
        CE_ARGS(Dec(lpInitCtrls != nullptr ? lpInitCtrls->dwSize : 0),
                Hex(lpInitCtrls != nullptr ? lpInitCtrls->dwICC : 0)));
}

extern "C" void WINAPI InitCommonControls(void) {
    ce::api::Infallible(
        "InitCommonControls", [] { return 0; }, CE_ARGS());
}
