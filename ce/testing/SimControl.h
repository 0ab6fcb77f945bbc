// Test controls of the simulated device and the services above it. Not part of
// the CE API: tests of the layer include this, programs never do. Every function
// is thread-safe. The controls act on the `sim` device; the call log and the
// forced service results come from the services' observer (services/Observer.h),
// which a test program installs by linking these controls, whatever the device.
#pragma once

#include "device/SimDevice.h"
#include "services/Observer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ce::sim {

// Back to the built-in profile (or the CE_DEVICE profile the process started
// with); forgets forced results, the call log (and its size) and the drop count.
// Listeners stay.
void Reset();
// Replaces every adapter the device knows. A zero index becomes position + 1.
void SetAdapters(std::vector<AdapterInfo> adapters);
std::vector<AdapterInfo> Adapters();

// Changes an adapter's power as another program would: raises the same events
// as SetDevicePower, and is not written to the call log.
DWORD SetPower(const std::string& adapter, DWORD state);
// Current power of an adapter; ERROR_FILE_NOT_FOUND for an unknown one.
DWORD GetPower(const std::string& adapter, DWORD* state);

// Forced results, kept until Reset. kNormal behaves as if nothing was forced.
inline constexpr DWORD kNormal = 0xFFFFFFFF;
// The SSID query of this adapter fails with `error` (ERROR_SUCCESS: it succeeds
// with an empty SSID, even for a wired adapter).
void ForceSsidResult(const std::string& adapter, DWORD error);
// The next GetAdaptersInfo calls return these results, one per call, in order
// (kNormal: that call runs normally), writing nothing; afterwards calls run normally.
void ForceAdaptersInfoResults(std::vector<DWORD> results);
// GetDevicePower returns `error` and writes nothing.
void ForceGetPowerResult(DWORD error);
// GetDevicePower succeeds and reports `state` (any value, also outside D0..D4);
// kLeaveUnchanged: it succeeds without writing the caller's variable.
inline constexpr DWORD kLeaveUnchanged = services::kLeaveState;
void ForceReportedPower(DWORD state);
// SetDevicePower returns `error` and changes nothing.
void ForceSetPowerResult(DWORD error);

// One call of a service, with what the caller passed.
using Call = services::ServiceCall;
// The latest calls, oldest first: the log keeps the last 256 unless a test asks
// for more with KeepCalls (Reset puts 256 back).
std::vector<Call> CallLog();
void KeepCalls(size_t count);
void ClearCallLog();
// The calls of one function, in order.
std::vector<Call> CallsOf(const std::string& function);

// Notifications NDISUIO could not write because the caller's queue was full.
uint64_t DroppedNotifications();

}  // namespace ce::sim
