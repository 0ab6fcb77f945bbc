// COM library initialisation: only the per-thread bookkeeping; there are no COM classes.
#include <objbase.h>

#include "base/Api.h"

using ce::trace::Hex;

namespace {

thread_local unsigned t_count = 0;
thread_local DWORD t_model = 0;

HRESULT Initialize(LPVOID pvReserved, DWORD dwCoInit) {
    if (pvReserved != nullptr || (dwCoInit != COINIT_MULTITHREADED && dwCoInit != COINIT_APARTMENTTHREADED))
        return E_INVALIDARG;
    if (t_count > 0 && t_model != dwCoInit) return RPC_E_CHANGED_MODE;
    HRESULT hr = t_count == 0 ? S_OK : S_FALSE;
    t_model = dwCoInit;
    ++t_count;
    return hr;
}

}  // namespace

// An injected fault returns E_FAIL with its error as the last error; other failures
// are the HRESULT alone, as COM reports them.
extern "C" HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    return ce::api::Enter(
        "CoInitializeEx", HRESULT(E_FAIL),
        [&](HRESULT& result) -> DWORD {
            result = Initialize(pvReserved, dwCoInit);
            return ERROR_SUCCESS;
        },
        CE_ARGS(Hex(pvReserved), Hex(dwCoInit)));
}

extern "C" void WINAPI CoUninitialize(void) {
    ce::api::Infallible(
        "CoUninitialize",
        [] {
            if (t_count > 0) --t_count;
            return 0;
        },
        CE_ARGS());
}
