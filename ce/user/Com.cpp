// COM library initialisation: only the per-thread bookkeeping; there are no COM classes.
#include <objbase.h>

#include "base/Fault.h"
#include "base/Trace.h"

using ce::trace::Hex;

namespace {

thread_local unsigned t_count = 0;
thread_local DWORD t_model = 0;

}  // namespace

extern "C" HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    DWORD e;
    HRESULT hr;
    if (ce::fault::Take("CoInitializeEx", &e)) {
        SetLastError(e);
        hr = E_FAIL;
    } else if (pvReserved != nullptr ||
               (dwCoInit != COINIT_MULTITHREADED && dwCoInit != COINIT_APARTMENTTHREADED)) {
        hr = E_INVALIDARG;
    } else if (t_count > 0 && t_model != dwCoInit) {
        hr = RPC_E_CHANGED_MODE;
    } else {
        hr = t_count == 0 ? S_OK : S_FALSE;
        t_model = dwCoInit;
        ++t_count;
    }
    CE_TRACE_CALL("CoInitializeEx", static_cast<uint32_t>(hr), hr < 0, Hex(pvReserved),
                  Hex(dwCoInit));
    return hr;
}

extern "C" void WINAPI CoUninitialize(void) {
    if (t_count > 0) --t_count;
    if (ce::trace::Enabled()) ce::trace::Call("CoUninitialize", 0, false);
}
