// NDIS object identifiers and the 802.11 records the layer answers.
#ifndef CE_NTDDNDIS_H
#define CE_NTDDNDIS_H

#include <windows.h>

#define OID_802_11_BSSID 0x0D010101
#define OID_802_11_SSID 0x0D010102

#define NDIS_802_11_LENGTH_SSID 32

#ifndef RC_INVOKED
#ifdef __cplusplus
extern "C" {
#endif

typedef ULONG NDIS_OID, *PNDIS_OID;

typedef struct _NDIS_802_11_SSID {
    ULONG SsidLength;
    // A 32-byte name fills this array with no room for a terminator, so SsidLength marks where the
    // name ends.
    UCHAR Ssid[NDIS_802_11_LENGTH_SSID];
} NDIS_802_11_SSID, *PNDIS_802_11_SSID;

#ifdef __cplusplus
}
// 4 bytes of length plus 32 of name, with no padding.
static_assert(sizeof(NDIS_802_11_SSID) == 36, "NDIS_802_11_SSID is 36 bytes");
#endif
#endif  // RC_INVOKED

#endif  // CE_NTDDNDIS_H
