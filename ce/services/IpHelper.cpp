/*
 * Answers GetAdaptersInfo from the adapter list the device reports. The exported function wraps
 * the work in the API entry path and hands it the arguments to trace; the work itself takes one
 * snapshot of the adapters, checks the caller's buffer against it and writes fixed-size records
 * back to back. Each record is built in a local and then copied, so its links are computed from
 * the address it will occupy, not from where it is built.
 */
#include "base/Api.h"
#include "device/Device.h"

#include <iphlpapi.h>

#include <algorithm>
#include <cstring>

namespace ce {

namespace {

// Text that does not fit is cut without an error: 20 characters for a 16-byte field leave 15 and
// the NUL. fieldSize must be at least 1, or the subtraction wraps.
void CopyText(char* field, size_t fieldSize, const std::string& text) {
    const size_t n = std::min(text.size(), fieldSize - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

void SetAddress(IP_ADDR_STRING& entry, const std::string& address, const std::string& mask, DWORD context) {
    CopyText(entry.IpAddress.String, sizeof entry.IpAddress.String, address);
    CopyText(entry.IpMask.String, sizeof entry.IpMask.String, mask);
    entry.Context = context;
}

// The record of one adapter; `at` is where it lands in the caller's buffer and
// `next` the address of the record after it, or null.
IP_ADAPTER_INFO Record(const AdapterInfo& adapter, BYTE* at, BYTE* next) {
    IP_ADAPTER_INFO record;
    std::memset(&record, 0, sizeof record);
    record.Next = reinterpret_cast<PIP_ADAPTER_INFO>(next);
    record.ComboIndex = adapter.index;
    CopyText(record.AdapterName, sizeof record.AdapterName, adapter.name);
    CopyText(record.Description, sizeof record.Description, adapter.description);
    record.AddressLength = std::min<UINT>(adapter.macLength, MAX_ADAPTER_ADDRESS_LENGTH);
    std::memcpy(record.Address, adapter.mac.data(), record.AddressLength);
    record.Index = adapter.index;
    record.Type = adapter.type;
    record.DhcpEnabled = FALSE;
    // Points into the caller's buffer, because the local record is gone once it has been copied.
    record.CurrentIpAddress =
        reinterpret_cast<PIP_ADDR_STRING>(at + offsetof(IP_ADAPTER_INFO, IpAddressList));
    SetAddress(record.IpAddressList, adapter.ipAddress, adapter.ipMask, adapter.index);
    SetAddress(record.GatewayList, adapter.gateway, "255.255.255.255", 0);
    return record;
}

DWORD AdaptersInfo(PIP_ADAPTER_INFO buffer, PULONG size) {
    if (!size) return ERROR_INVALID_PARAMETER;
    DWORD forced;
    if (fault::Take("GetAdaptersInfo", fault::Stage::Checked, &forced)) return forced;
    const std::vector<AdapterInfo> adapters = TheDevice().Adapters();
    if (adapters.empty()) return ERROR_NO_DATA;
    const ULONG needed = static_cast<ULONG>(adapters.size() * sizeof(IP_ADAPTER_INFO));
    // A null buffer asks for the size, whatever *size holds. On success *size stays as the caller
    // passed it.
    if (!buffer || *size < needed) {
        *size = needed;
        return ERROR_BUFFER_OVERFLOW;
    }
    // Written byte-wise: the caller's buffer need not be aligned for the record.
    BYTE* base = reinterpret_cast<BYTE*>(buffer);
    for (size_t i = 0; i < adapters.size(); ++i) {
        BYTE* at = base + i * sizeof(IP_ADAPTER_INFO);
        BYTE* next = i + 1 < adapters.size() ? at + sizeof(IP_ADAPTER_INFO) : nullptr;
        const IP_ADAPTER_INFO record = Record(adapters[i], at, next);
        std::memcpy(at, &record, sizeof record);
    }
    return ERROR_SUCCESS;
}

}  // namespace

}  // namespace ce

extern "C" DWORD WINAPI GetAdaptersInfo(PIP_ADAPTER_INFO pAdapterInfo, PULONG pOutBufLen) {
    // Taken before the body runs, which may overwrite *pOutBufLen with the needed size; the trace
    // shows both values.
    const ULONG sizeIn = pOutBufLen ? *pOutBufLen : 0;
    return ce::api::EnterReturningError(
        "GetAdaptersInfo", [&] { return ce::AdaptersInfo(pAdapterInfo, pOutBufLen); },
        CE_ARGS(ce::trace::Hex(pAdapterInfo), ce::trace::Dec(sizeIn),
                ce::trace::Dec(pOutBufLen ? *pOutBufLen : 0)));
}
