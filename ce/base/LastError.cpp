#include <windows.h>

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

}  // namespace

// Not traced: the trace itself reads and restores the last error.
extern "C" DWORD WINAPI GetLastError(void) { return t_lastError; }

extern "C" void WINAPI SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }
