// The NDISUIO protocol driver's user interface ("UIO1:"): OID queries and adapter
// notifications. Stands on the Win32 base types alone, so it also sits on top of
// another vendor's <windows.h>.
#ifndef CE_NUIOUSER_H
#define CE_NUIOUSER_H

#include <windows.h>
#include <winioctl.h>

#define NDISUIO_DEVICE_NAME TEXT("UIO1:")

#define FSCTL_NDISUIO_BASE FILE_DEVICE_NETWORK
#define _NDISUIO_CTL_CODE(_Function, _Method, _Access) \
    CTL_CODE(FSCTL_NDISUIO_BASE, _Function, _Method, _Access)

#define IOCTL_NDISUIO_QUERY_OID_VALUE _NDISUIO_CTL_CODE(0x201, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_NDISUIO_REQUEST_NOTIFICATION _NDISUIO_CTL_CODE(0x207, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_NDISUIO_CANCEL_NOTIFICATION _NDISUIO_CTL_CODE(0x208, METHOD_BUFFERED, FILE_ANY_ACCESS)

// Notification types, for NDISUIO_REQUEST_NOTIFICATION.dwNotificationTypes (a mask)
// and NDISUIO_DEVICE_NOTIFICATION.dwNotificationType (one bit).
#define NDISUIO_NOTIFICATION_RESET_START 0x00000001
#define NDISUIO_NOTIFICATION_RESET_END 0x00000002
#define NDISUIO_NOTIFICATION_MEDIA_CONNECT 0x00000004
#define NDISUIO_NOTIFICATION_MEDIA_DISCONNECT 0x00000008
#define NDISUIO_NOTIFICATION_BIND 0x00000010
#define NDISUIO_NOTIFICATION_UNBIND 0x00000020
#define NDISUIO_NOTIFICATION_ADAPTER_ARRIVAL 0x00000040
#define NDISUIO_NOTIFICATION_ADAPTER_REMOVAL 0x00000080
#define NDISUIO_NOTIFICATION_DEVICE_POWER_UP 0x00000200
#define NDISUIO_NOTIFICATION_DEVICE_POWER_DOWN 0x00000400

#ifndef RC_INVOKED
#ifdef __cplusplus
extern "C" {
#endif

typedef ULONG NDIS_OID, *PNDIS_OID;

// Input and output of IOCTL_NDISUIO_QUERY_OID_VALUE: the driver writes the OID's
// value at Data, which the caller extends past the record's end as needed.
typedef struct _NDISUIO_QUERY_OID {
    NDIS_OID Oid;
    PTCHAR ptcDeviceName;
    UCHAR Data[sizeof(ULONG)];
} NDISUIO_QUERY_OID, *PNDISUIO_QUERY_OID;

// Input of IOCTL_NDISUIO_REQUEST_NOTIFICATION: the read end of the caller's
// message queue and the types wanted.
typedef struct _NDISUIO_REQUEST_NOTIFICATION {
    HANDLE hMsgQueue;
    DWORD dwNotificationTypes;
} NDISUIO_REQUEST_NOTIFICATION, *PNDISUIO_REQUEST_NOTIFICATION;

// One message on the caller's queue. A status buffer, when there is one, follows
// the record at uiOffsetToStatusBuffer.
typedef struct _NDISUIO_DEVICE_NOTIFICATION {
    DWORD dwNotificationType;
    TCHAR ptcDeviceName[MAX_PATH];
    UINT uiOffsetToStatusBuffer;
    UINT uiStatusBufferSize;
} NDISUIO_DEVICE_NOTIFICATION, *PNDISUIO_DEVICE_NOTIFICATION;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <stddef.h>
// The CE (ILP32) layouts; other targets follow their own pointer size.
static_assert(sizeof(void*) != 4 || sizeof(NDISUIO_QUERY_OID) == 12, "CE layout");
static_assert(sizeof(void*) != 4 || offsetof(NDISUIO_QUERY_OID, Data) == 8, "CE layout");
static_assert(sizeof(void*) != 4 || sizeof(NDISUIO_REQUEST_NOTIFICATION) == 8, "CE layout");
static_assert(sizeof(void*) != 4 || sizeof(NDISUIO_DEVICE_NOTIFICATION) == 532, "CE layout");
#endif

#endif  // RC_INVOKED

#endif  // CE_NUIOUSER_H
