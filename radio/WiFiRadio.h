#pragma once

#include <windows.h>
#include <pm.h>

#include <vector>

#include "WideString.h"

// One NDISUIO OID query on an open "UIO1:" handle. On success the first
// answer.size() bytes of the driver's answer are in answer and the result is
// ERROR_SUCCESS; otherwise the driver's error, with answer left as it was.
DWORD QueryOid(HANDLE device, LPCWSTR adapterName, ULONG oid, std::vector<BYTE>& answer);

// The wireless test: the result of an 802.11 SSID query on the adapter.
DWORD QuerySsid(HANDLE device, const WideString& adapterName);

// The WiFi radio: the wireless adapter's device power through the Power Manager.
// Used from one thread only.
class CWiFiRadio
{
public:
    CWiFiRadio();

    // True when the adapter is known and its power state is not D4.
    bool IsEnabled();
    void Enable();
    void Disable();
    void SetPowerState(CEDEVICE_POWER_STATE state);

    // Finds the first listed adapter that answers an SSID query (or fails it with
    // ERROR_GEN_FAILURE, as one that is switched off does) and stores its name.
    bool FindAdapter();

private:
    CWiFiRadio(const CWiFiRadio&);
    CWiFiRadio& operator=(const CWiFiRadio&);

    WideString PowerDeviceName() const;

    WideString m_adapterName;
};
