// The Windows CE Power Manager: device power states by device name. Stands on the
// Win32 base types alone, so it also sits on top of another vendor's <windows.h>.
#ifndef CE_PM_H
#define CE_PM_H

#include <windows.h>

// Device flags of GetDevicePower/SetDevicePower.
#define POWER_NAME 0x00000001
#define POWER_FORCE 0x00001000

// Power Manager device class of NDIS miniport adapters; a device name is
// "{class GUID}\adapter".
#define PMCLASS_NDIS_MINIPORT TEXT("{98C5250D-C29A-4985-AE5F-AFE5367E5006}")

#ifndef RC_INVOKED
#ifdef __cplusplus
extern "C" {
#endif

typedef enum _CEDEVICE_POWER_STATE {
    PwrDeviceUnspecified = -1,
    D0 = 0,  // full on
    D1,
    D2,
    D3,
    D4,  // off
    PwrDeviceMaximum
} CEDEVICE_POWER_STATE,
    *PCEDEVICE_POWER_STATE;

#define VALID_DX(dx) ((dx) > PwrDeviceUnspecified && (dx) < PwrDeviceMaximum)

// Reads the power state of the device named by pvDevice ("{class}\name", with
// POWER_NAME). Returns ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for an unknown class or
// device, ERROR_INVALID_PARAMETER for null pointers or flags without POWER_NAME.
DWORD WINAPI GetDevicePower(PVOID pvDevice, DWORD dwDeviceFlags, PCEDEVICE_POWER_STATE pDx);
// Puts the device into state dx (D0..D4, else ERROR_INVALID_PARAMETER); other
// results as GetDevicePower. Entering D4 removes the adapter, leaving it brings it back.
DWORD WINAPI SetDevicePower(PVOID pvDevice, DWORD dwDeviceFlags, CEDEVICE_POWER_STATE dx);

#ifdef __cplusplus
}
#endif
#endif  // RC_INVOKED

#endif  // CE_PM_H
