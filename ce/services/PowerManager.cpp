// Power Manager by device name, "{class GUID}\name" with POWER_NAME. Decisions
// where CE leaves the behaviour open: flags without POWER_NAME are
// ERROR_INVALID_PARAMETER (the layer has no device handles to name devices by);
// a name is read at most kMaxDeviceName units far (the class, a backslash and
// the longest adapter name IP Helper's record holds); only PMCLASS_NDIS_MINIPORT is a
// known class, matched case-blind, and the adapter part exactly.
#include "base/Api.h"
#include "device/Device.h"
#include "services/AdapterName.h"
#include "services/Observer.h"

#include <pm.h>

#include <cstring>

namespace ce {

namespace {

bool SameClass(const std::u16string& a, LPCWSTR b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char16_t>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char16_t>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return i == a.size() && b[i] == 0;
}

// "{98C5250D-C29A-4985-AE5F-AFE5367E5006}\" is 39 units; an adapter name up to
// MAX_PATH with its NUL.
constexpr size_t kMaxDeviceName = 39 + MAX_PATH;

// Resolves a device name to an adapter, or gives the error for the caller.
DWORD Resolve(PVOID device, DWORD flags, std::u16string* given, std::string* adapter) {
    if (!device) return ERROR_INVALID_PARAMETER;
    if (!(flags & POWER_NAME)) return ERROR_INVALID_PARAMETER;
    const LPCWSTR name = static_cast<LPCWSTR>(device);
    std::u16string text;
    size_t i = 0;
    for (; i < kMaxDeviceName && name[i]; ++i) text += name[i];
    if (i == kMaxDeviceName) return ERROR_INVALID_PARAMETER;
    *given = text;
    const size_t slash = text.find(u'\\');
    if (slash == std::u16string::npos) return ERROR_FILE_NOT_FOUND;
    if (!SameClass(text.substr(0, slash), PMCLASS_NDIS_MINIPORT)) return ERROR_FILE_NOT_FOUND;
    const std::u16string part = text.substr(slash + 1);
    bool unterminated;
    if (part.empty() || !NarrowName(part.c_str(), part.size() + 1, adapter, &unterminated))
        return ERROR_FILE_NOT_FOUND;
    return ERROR_SUCCESS;
}

void LogCall(const char* function, const std::u16string& name, DWORD flags, DWORD state,
             DWORD result) {
    services::ServiceCall call;
    call.function = function;
    call.name = name;
    call.flags = flags;
    call.state = state;
    call.result = result;
    if (services::Observer* observer = services::TheObserver()) observer->Called(std::move(call));
}

DWORD GetPower(PVOID device, DWORD flags, PCEDEVICE_POWER_STATE state, std::u16string* given) {
    if (!state) return ERROR_INVALID_PARAMETER;
    std::string adapter;
    DWORD result = Resolve(device, flags, given, &adapter);
    if (result != ERROR_SUCCESS) return result;
    DWORD forced, reported = services::kLeaveState;
    services::Observer* observer = services::TheObserver();
    if (observer && observer->ForcedGetPower(&forced, &reported)) {
        if (forced == ERROR_SUCCESS && reported != services::kLeaveState)
            *state = static_cast<CEDEVICE_POWER_STATE>(reported);
        return forced;
    }
    DWORD current;
    result = TheDevice().GetPower(adapter, &current);
    if (result == ERROR_SUCCESS) *state = static_cast<CEDEVICE_POWER_STATE>(current);
    return result;
}

DWORD SetPower(PVOID device, DWORD flags, CEDEVICE_POWER_STATE state, std::u16string* given) {
    std::string adapter;
    DWORD result = Resolve(device, flags, given, &adapter);
    if (result != ERROR_SUCCESS) return result;
    if (state < D0 || state > D4) return ERROR_INVALID_PARAMETER;
    DWORD forced;
    services::Observer* observer = services::TheObserver();
    if (observer && observer->ForcedSetPower(&forced)) return forced;
    return TheDevice().SetPower(adapter, static_cast<DWORD>(state));
}

}  // namespace

}  // namespace ce

extern "C" DWORD WINAPI GetDevicePower(PVOID pvDevice, DWORD dwDeviceFlags,
                                       PCEDEVICE_POWER_STATE pDx) {
    std::u16string given;
    DWORD outcome = ERROR_GEN_FAILURE;  // until the body runs: no state to trace
    DWORD result = ce::api::EnterReturningError(
        "GetDevicePower", [&] { return outcome = ce::GetPower(pvDevice, dwDeviceFlags, pDx, &given); },
        CE_ARGS(ce::trace::Str(given.empty() ? nullptr : given.c_str()), ce::trace::Hex(dwDeviceFlags),
                ce::trace::Dec(outcome == ERROR_SUCCESS ? static_cast<int>(*pDx) : -1)));
    ce::LogCall("GetDevicePower", given, dwDeviceFlags, 0, result);
    return result;
}

extern "C" DWORD WINAPI SetDevicePower(PVOID pvDevice, DWORD dwDeviceFlags,
                                       CEDEVICE_POWER_STATE dx) {
    // As a number: the caller may pass a value no enumerator names.
    const int state = static_cast<int>(dx);
    std::u16string given;
    DWORD result = ce::api::EnterReturningError(
        "SetDevicePower",
        [&] { return ce::SetPower(pvDevice, dwDeviceFlags, static_cast<CEDEVICE_POWER_STATE>(state), &given); },
        CE_ARGS(ce::trace::Str(given.empty() ? nullptr : given.c_str()), ce::trace::Hex(dwDeviceFlags),
                ce::trace::Dec(state)));
    ce::LogCall("SetDevicePower", given, dwDeviceFlags, static_cast<DWORD>(state), result);
    return result;
}
