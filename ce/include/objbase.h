// COM library initialisation.
#ifndef CE_OBJBASE_H
#define CE_OBJBASE_H

#include <windows.h>

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2

#ifndef RC_INVOKED
#ifdef __cplusplus
extern "C" {
#endif

// Per-thread counts: S_OK on a thread's first call, S_FALSE on later ones with
// the same model, RPC_E_CHANGED_MODE for another model.
HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void WINAPI CoUninitialize(void);

#ifdef __cplusplus
}
#endif
#endif  // RC_INVOKED

#endif  // CE_OBJBASE_H
