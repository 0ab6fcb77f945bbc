// Power Manager by device name, "{class GUID}\name" with POWER_NAME. Decisions
// where CE leaves the behaviour open: flags without POWER_NAME are
// ERROR_INVALID_PARAMETER (the layer has no device handles to name devices by);
// a name is read at most kMaxDeviceName units far (the class, a backslash and
// the longest adapter name IP Helper's record holds); only PMCLASS_NDIS_MINIPORT is a
// known class, matched case-blind, and the adapter part exactly.
#include "base/Api.h"
#include "device/Device.h"
#include "services/AdapterName.h"

#include <pm.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace ce {

namespace {

// The class part, name[0, length), against a NUL-terminated class, case-blind.
bool SameClass(LPCWSTR name, size_t length, LPCWSTR cls) {
    size_t i = 0;
    for (; i < length && cls[i]; ++i) {
        char16_t x = name[i], y = cls[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char16_t>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char16_t>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return i == length && cls[i] == 0;
}

// "{98C5250D-C29A-4985-AE5F-AFE5367E5006}\" is 39 units; an adapter name up to
// MAX_PATH with its NUL.
constexpr size_t kMaxDeviceName = 39 + MAX_PATH;

// The caller's name, when it is terminated within kMaxDeviceName: what the call
// log and the trace show. Points into the caller's buffer.
struct Given {
    LPCWSTR name = nullptr;
    size_t length = 0;
};

// Resolves a device name to an adapter, or gives the error for the caller. Reads
// the caller's buffer in place; *adapter is the calling thread's own string, so a
// program that names the same device again allocates nothing.
DWORD Resolve(PVOID device, DWORD flags, Given* given, const std::string** adapter) {
    if (!device) return ERROR_INVALID_PARAMETER;
    if (!(flags & POWER_NAME)) return ERROR_INVALID_PARAMETER;
    const LPCWSTR name = static_cast<LPCWSTR>(device);
    size_t length = 0, slash = kMaxDeviceName;
    for (; length < kMaxDeviceName && name[length]; ++length)
        if (name[length] == u'\\' && slash == kMaxDeviceName) slash = length;
    if (length == kMaxDeviceName) return ERROR_INVALID_PARAMETER;
    if (length) *given = {name, length};
    if (slash == kMaxDeviceName) return ERROR_FILE_NOT_FOUND;
    if (!SameClass(name, slash, PMCLASS_NDIS_MINIPORT)) return ERROR_FILE_NOT_FOUND;
    if (slash + 1 == length) return ERROR_FILE_NOT_FOUND;
    thread_local std::string resolved;
    const size_t size = length - slash - 1;
    if (resolved.size() != size ||
        !std::equal(resolved.begin(), resolved.end(), name + slash + 1,
                    [](char a, WCHAR b) { return static_cast<unsigned char>(a) == b; })) {
        for (size_t i = slash + 1; i < length; ++i)
            if (name[i] > 0xFF) return ERROR_FILE_NOT_FOUND;
        resolved.assign(size, '\0');
        for (size_t i = 0; i < size; ++i) resolved[i] = static_cast<char>(name[slash + 1 + i]);
    }
    *adapter = &resolved;
    return ERROR_SUCCESS;
}

DWORD GetPower(PVOID device, DWORD flags, PCEDEVICE_POWER_STATE state, Given* given) {
    if (!state) return ERROR_INVALID_PARAMETER;
    const std::string* adapter = nullptr;
    DWORD result = Resolve(device, flags, given, &adapter);
    if (result != ERROR_SUCCESS) return result;
    DWORD forced;
    if (fault::Take("GetDevicePower", fault::Stage::Checked, &forced)) return forced;
    DWORD current;
    result = TheDevice().GetPower(*adapter, &current);
    if (result == ERROR_SUCCESS) *state = static_cast<CEDEVICE_POWER_STATE>(current);
    return result;
}

DWORD SetPower(PVOID device, DWORD flags, CEDEVICE_POWER_STATE state, Given* given) {
    const std::string* adapter = nullptr;
    DWORD result = Resolve(device, flags, given, &adapter);
    if (result != ERROR_SUCCESS) return result;
    if (state < D0 || state > D4) return ERROR_INVALID_PARAMETER;
    DWORD forced;
    if (fault::Take("SetDevicePower", fault::Stage::Checked, &forced)) return forced;
    return TheDevice().SetPower(*adapter, static_cast<DWORD>(state));
}

}  // namespace

}  // namespace ce

extern "C" DWORD WINAPI GetDevicePower(PVOID pvDevice, DWORD dwDeviceFlags, PCEDEVICE_POWER_STATE pDx) {
    ce::Given given;
    DWORD outcome = ERROR_GEN_FAILURE;  // until the body runs: no state to trace
    return ce::api::EnterReturningError(
        "GetDevicePower", [&] { return outcome = ce::GetPower(pvDevice, dwDeviceFlags, pDx, &given); },
        CE_ARGS(ce::trace::Str(given.name), ce::trace::Hex(dwDeviceFlags),
                ce::trace::Dec(outcome == ERROR_SUCCESS ? static_cast<int>(*pDx) : -1)));
}

extern "C" DWORD WINAPI SetDevicePower(PVOID pvDevice, DWORD dwDeviceFlags, CEDEVICE_POWER_STATE dx) {
    // As a number: the caller may pass a value no enumerator names.
    const int state = static_cast<int>(dx);
    ce::Given given;
    return ce::api::EnterReturningError(
        "SetDevicePower",
        [&] {
            return ce::SetPower(pvDevice, dwDeviceFlags, static_cast<CEDEVICE_POWER_STATE>(state), &given);
        },
        CE_ARGS(ce::trace::Str(given.name), ce::trace::Hex(dwDeviceFlags), ce::trace::Dec(state)));
}
