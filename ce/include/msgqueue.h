// Windows CE point-to-point message queues. Stands on the Win32 base types alone,
// so it also sits on top of another vendor's <windows.h>.
//
// Every handle is a read end or a write end. A read end is signalled while a
// message waits, a write end while the queue has room; waits never consume that.
#ifndef CE_MSGQUEUE_H
#define CE_MSGQUEUE_H

#include <windows.h>

#define MSGQUEUE_NOPRECOMMIT 0x00000001
#define MSGQUEUE_ALLOW_BROKEN 0x00000002
#define MSGQUEUE_MSGALERT 0x00000001

#ifndef RC_INVOKED
#ifdef __cplusplus
extern "C" {
#endif

typedef struct MSGQUEUEOPTIONS_OS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMaxMessages;
    DWORD cbMaxMessage;
    BOOL bReadAccess;
} MSGQUEUEOPTIONS, *LPMSGQUEUEOPTIONS, *PMSGQUEUEOPTIONS;

typedef struct MSGQUEUEINFO {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMaxMessages;
    DWORD cbMaxMessage;
    DWORD dwCurrentMessages;
    DWORD dwMaxQueueMessages;
    WORD wNumReaders;
    WORD wNumWriters;
} MSGQUEUEINFO, *LPMSGQUEUEINFO, *PMSGQUEUEINFO;

// Creates a queue, or opens the queue of that name (then the last error is
// ERROR_ALREADY_EXISTS and the queue keeps its own options), and returns the end
// lpOptions->bReadAccess asks for; NULL on failure. dwSize must be
// sizeof(MSGQUEUEOPTIONS), cbMaxMessage non-zero; dwMaxMessages 0 means no limit.
// Names are case-sensitive, at most MAX_PATH - 1 characters.
HANDLE WINAPI CreateMsgQueue(LPCWSTR lpName, LPMSGQUEUEOPTIONS lpOptions);
// Opens another end (read or write, by lpOptions->bReadAccess) of the queue behind
// hMsgQ; hSrcProc must be GetCurrentProcess(). Other option fields are ignored.
HANDLE WINAPI OpenMsgQueue(HANDLE hSrcProc, HANDLE hMsgQ, LPMSGQUEUEOPTIONS lpOptions);
// Reads the oldest message (an alert goes first) whole, with its length and flags.
// Differs from CE on purpose: a buffer too small fails with ERROR_INSUFFICIENT_BUFFER,
// *lpNumberOfBytesRead set to the message's size and the message left queued (CE
// truncates it). Empty queue: ERROR_TIMEOUT when dwTimeout passes, at once for 0;
// ERROR_PIPE_NOT_CONNECTED with no write end open, unless MSGQUEUE_ALLOW_BROKEN.
BOOL WINAPI ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize, LPDWORD lpNumberOfBytesRead,
                         DWORD dwTimeout, DWORD* pdwFlags);
// Queues one message of 1..cbMaxMessage bytes (longer: ERROR_INSUFFICIENT_BUFFER).
// Full queue: ERROR_TIMEOUT when dwTimeout passes; no read end open:
// ERROR_PIPE_NOT_CONNECTED unless MSGQUEUE_ALLOW_BROKEN.
BOOL WINAPI WriteMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout, DWORD dwFlags);
// Fills *lpInfo (dwSize must be sizeof(MSGQUEUEINFO)) from either end.
BOOL WINAPI GetMsgQueueInfo(HANDLE hMsgQ, LPMSGQUEUEINFO lpInfo);
// Closes a queue end; any other handle fails with ERROR_INVALID_HANDLE.
BOOL WINAPI CloseMsgQueue(HANDLE hMsgQ);

#ifdef __cplusplus
}
#endif
#endif  // RC_INVOKED

#endif  // CE_MSGQUEUE_H
