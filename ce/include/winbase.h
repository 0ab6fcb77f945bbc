// Kernel services of the Win32/CE API: last error, handles, events, threads,
// waits and device files.
#ifndef CE_WINBASE_H
#define CE_WINBASE_H

#include <windef.h>

#ifndef RC_INVOKED

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define INFINITE 0xFFFFFFFF

#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_TIMEOUT 258L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
#define MAXIMUM_WAIT_OBJECTS 64

#define STILL_ACTIVE 0x00000103L
#define CREATE_SUSPENDED 0x00000004

#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_NORMAL 0x00000080

// The calling thread's last error; every failing call of the layer sets it.
DWORD WINAPI GetLastError(void);
// Sets the calling thread's last error. Neither call is traced.
void WINAPI SetLastError(DWORD dwErrCode);

// Closes a handle of any kind, message-queue ends included. The object lives on
// while a wait or a call still holds it. A NULL, closed or stale handle fails with
// ERROR_INVALID_HANDLE; GetCurrentProcess()'s pseudo-handle closes as a no-op.
BOOL WINAPI CloseHandle(HANDLE hObject);

// Makes an unnamed event, NULL on failure. A name is refused with
// ERROR_NOT_SUPPORTED: the layer has unnamed events only. Attributes are ignored.
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                           LPCWSTR lpName);
// EventModify(hEvent, EVENT_SET): a manual-reset event releases every wait and
// stays set; an auto-reset one releases one wait, or stays set until one comes.
BOOL WINAPI SetEvent(HANDLE hEvent);
// EventModify(hEvent, EVENT_RESET).
BOOL WINAPI ResetEvent(HANDLE hEvent);
// EventModify(hEvent, EVENT_PULSE): releases the waits of that moment (one for
// auto-reset) and leaves the event reset.
BOOL WINAPI PulseEvent(HANDLE hEvent);

// Starts a thread running lpStartAddress(lpParameter); NULL on failure. Flags: 0
// or CREATE_SUSPENDED, others fail with ERROR_INVALID_PARAMETER; dwStackSize is
// ignored (default stack). The handle is signalled when the thread ends; closing
// it neither stops nor waits for the thread. An exception leaving the routine
// ends the process. lpThreadId is optional.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, DWORD dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                           LPDWORD lpThreadId);
// Decrements the suspend count (the thread starts at zero); returns the previous
// count, or 0xFFFFFFFF on failure.
DWORD WINAPI ResumeThread(HANDLE hThread);
// The thread's exit code, STILL_ACTIVE while it runs.
BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
// A small number, stable for the thread's life, for every thread (also threads the
// layer did not start); the process's initial thread is 1.
DWORD WINAPI GetCurrentThreadId(void);
// A pseudo-handle (0x42, as on CE) meaning the calling process; waits on it time out.
HANDLE WINAPI GetCurrentProcess(void);
// The Linux process id.
DWORD WINAPI GetCurrentProcessId(void);
// Sleeps at least dwMilliseconds; 0 yields, INFINITE never returns.
void WINAPI Sleep(DWORD dwMilliseconds);
// Milliseconds since the system started, wrapping at 2^32.
DWORD WINAPI GetTickCount(void);

// Waits on events, threads, message-queue ends and GetCurrentProcess(): returns
// WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (bad handle: ERROR_INVALID_HANDLE).
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Wait-any only, as on CE: bWaitAll TRUE, nCount 0 or above MAXIMUM_WAIT_OBJECTS fail
// with ERROR_INVALID_PARAMETER; a bad handle anywhere fails with ERROR_INVALID_HANDLE.
// Returns WAIT_OBJECT_0 + the index of the object that released the wait: the lowest
// signalled index if several are signalled when the call is made.
DWORD WINAPI WaitForMultipleObjects(DWORD nCount, CONST HANDLE* lpHandles, BOOL bWaitAll,
                                    DWORD dwMilliseconds);

// Opens instance n of the driver registered under prefix XXX for a name "XXXn:"
// (case-blind); INVALID_HANDLE_VALUE on failure. Unknown devices and every other
// name fail with ERROR_FILE_NOT_FOUND: the layer has no file system. Disposition,
// attributes and template are not looked at.
HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Hands code and the caller's buffers to the driver; FALSE with the driver's error as
// last error. Overlapped calls are refused with ERROR_NOT_SUPPORTED.
BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                            LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                            LPOVERLAPPED lpOverlapped);

// The executable's own module handle for a null name; other names fail.
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);

// The program's entry point, called by the layer's C run-time start-up with the
// module handle, NULL, the command line and SW_SHOW; its result is the exit code.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nShowCmd);

#define CreateEvent CreateEventW
#define CreateFile CreateFileW
#define GetModuleHandle GetModuleHandleW

#ifdef __cplusplus
}
#endif

#endif  // RC_INVOKED

#endif  // CE_WINBASE_H
