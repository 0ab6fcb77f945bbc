// Windows CE kernel functions that desktop Win32 lacks. Stands on the Win32 base
// types alone, so it also sits on top of another vendor's <windows.h>.
#ifndef CE_KFUNCS_H
#define CE_KFUNCS_H

#define EVENT_PULSE 1
#define EVENT_RESET 2
#define EVENT_SET 3

#ifndef RC_INVOKED
#ifdef __cplusplus
extern "C" {
#endif

// Sets, resets or pulses an event (EVENT_SET, EVENT_RESET, EVENT_PULSE; other values
// fail with ERROR_INVALID_PARAMETER). SetEvent, ResetEvent and PulseEvent are this call.
BOOL WINAPI EventModify(HANDLE hEvent, DWORD func);

#ifdef __cplusplus
}
#endif
#endif  // RC_INVOKED

#endif  // CE_KFUNCS_H
