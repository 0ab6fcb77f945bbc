/*
 * Finds the wireless adapter through NDISUIO and reads or sets its device power through the Power
 * Manager. IsEnabled and SetPowerState call FindAdapter while no adapter name is stored; once one
 * is, they use it without another search. FindAdapter walks the system's adapter list and keeps
 * the first name that passes the QuerySsid test, which goes through QueryOid. PowerDeviceName
 * turns the stored name into the one the Power Manager calls take.
 */
#include "WiFiRadio.h"

#include <iphlpapi.h>
#include <ntddndis.h>
#include <nuiouser.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>

#include "SharedHandle.h"

// With 8-byte pointers the first operand is true, so these layouts are checked only in 32-bit
// builds.
static_assert(sizeof(void*) != 4 || sizeof(NDISUIO_QUERY_OID) == 12, "NDISUIO_QUERY_OID is 12 bytes on CE");
static_assert(sizeof(void*) != 4 || offsetof(IP_ADAPTER_INFO, AdapterName) == 8,
    "IP_ADAPTER_INFO.AdapterName is at offset 8 on CE");

namespace
{

// Each byte becomes the code unit of the same value: adapter names are 8-bit
// text and no code page applies.
WideString WidenAdapterName(const char* name)
{
    WideString wide;
    // Read as unsigned: where char is signed, a byte 0xE9 would widen to 0xFFE9 instead of 0x00E9.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p)
    {
        wide += static_cast<WCHAR>(*p);
    }
    return wide;
}

} // namespace

DWORD QueryOid(HANDLE device, LPCWSTR adapterName, ULONG oid, std::vector<BYTE>& answer)
{
    // Never zero, so &request[0] is valid even for an empty answer. With the 12-byte structure, a
    // 36-byte answer makes a 48-byte request.
    const DWORD requestSize = static_cast<DWORD>(answer.size() + sizeof(NDISUIO_QUERY_OID));
    std::vector<BYTE> request(requestSize, 0);
    NDISUIO_QUERY_OID* query = reinterpret_cast<NDISUIO_QUERY_OID*>(&request[0]);
    query->Oid = oid;
    // Only the pointer goes into the request, so the name must stay alive until DeviceIoControl
    // returns.
    query->ptcDeviceName = const_cast<PTCHAR>(adapterName);

    DWORD bytesReturned = 0;
    if (!DeviceIoControl(device, IOCTL_NDISUIO_QUERY_OID_VALUE, &request[0], requestSize, &request[0],
            requestSize, &bytesReturned, NULL))
    {
        return GetLastError();
    }
    if (!answer.empty())
    {
        std::memcpy(&answer[0], &request[offsetof(NDISUIO_QUERY_OID, Data)], answer.size());
    }
    return ERROR_SUCCESS;
}

DWORD QuerySsid(HANDLE device, const WideString& adapterName)
{
    // Only the result counts; the SSID itself is not looked at.
    std::vector<BYTE> answer(sizeof(NDIS_802_11_SSID), 0);
    return QueryOid(device, adapterName.c_str(), OID_802_11_SSID, answer);
}

CWiFiRadio::CWiFiRadio()
{
}

bool CWiFiRadio::IsEnabled()
{
    if (m_adapterName.empty())
    {
        FindAdapter();
    }
    if (m_adapterName.empty())
    {
        return false;
    }

    // Preset to off, so a Power Manager that succeeds without answering reads as off.
    CEDEVICE_POWER_STATE state = D4;
    const WideString deviceName = PowerDeviceName();
    if (GetDevicePower(const_cast<WCHAR*>(deviceName.c_str()), POWER_NAME, &state) != ERROR_SUCCESS)
    {
        return false;
    }
    return state != D4;
}

void CWiFiRadio::Enable()
{
    SetPowerState(D0);
}

void CWiFiRadio::Disable()
{
    SetPowerState(D4);
}

void CWiFiRadio::SetPowerState(CEDEVICE_POWER_STATE state)
{
    if (m_adapterName.empty())
    {
        FindAdapter();
    }
    if (m_adapterName.empty())
    {
        return;
    }

    // A refused change shows only as a state that does not change.
    const WideString deviceName = PowerDeviceName();
    SetDevicePower(const_cast<WCHAR*>(deviceName.c_str()), POWER_NAME, state);
}

bool CWiFiRadio::FindAdapter()
{
    SharedHandle device(CreateFileW(NDISUIO_DEVICE_NAME, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, INVALID_HANDLE_VALUE),
        CloseHandle);
    if (device.Get() == INVALID_HANDLE_VALUE)
    {
        return false;
    }

    ULONG size = 0;
    // Without a buffer the call can only report the size needed. Any other result, such as the one
    // for a system without adapters, ends the search.
    if (GetAdaptersInfo(NULL, &size) != ERROR_BUFFER_OVERFLOW)
    {
        return false;
    }
    std::vector<BYTE> buffer(size, 0);
    PIP_ADAPTER_INFO first = buffer.empty() ? NULL : reinterpret_cast<PIP_ADAPTER_INFO>(&buffer[0]);
    // The list can outgrow the buffer between the two calls; the search then fails, and a later
    // call that still has no name starts it again.
    if (GetAdaptersInfo(first, &size) != ERROR_SUCCESS)
    {
        return false;
    }

    // The entries are linked inside buffer, which must outlive the loop.
    for (const IP_ADAPTER_INFO* adapter = first; adapter != NULL; adapter = adapter->Next)
    {
        const WideString name = WidenAdapterName(adapter->AdapterName);
        // ERROR_GEN_FAILURE is what a wireless adapter answers while it is off.
        const DWORD result = QuerySsid(device.Get(), name);
        if (result == ERROR_SUCCESS || result == ERROR_GEN_FAILURE)
        {
            m_adapterName = name;
            return true;
        }
    }
    return false;
}

WideString CWiFiRadio::PowerDeviceName() const
{
    // For an adapter AR6K_SD1 this gives the miniport class, a backslash and AR6K_SD1.
    WideString name(PMCLASS_NDIS_MINIPORT);
    name += TEXT('\\');
    name += m_adapterName;
    return name;
}
