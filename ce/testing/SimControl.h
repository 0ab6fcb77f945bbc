// Test controls of the simulated device and the services above it. Not part of
// the CE API: tests of the layer include this, programs never do. Every function
// is thread-safe. The controls act on the `sim` device; the drop count comes from
// the services' observer (services/Observer.h), which a test program installs by
// linking these controls, whatever the device. (The calls a test made: the trace,
// testing/CeTest.h.)
#pragma once

#include "device/SimDevice.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ce::sim {

// Back to the built-in profile (or the CE_DEVICE profile the process started
// with); forgets forced answers, the traced calls (and how many are kept,
// ce::test::TracedCalls) and the drop count.
// Listeners stay; armed faults too (ce::test::ClearFaults).
void Reset();
// Replaces every adapter the device knows. A zero index becomes position + 1.
void SetAdapters(std::vector<AdapterInfo> adapters);
std::vector<AdapterInfo> Adapters();

// Changes an adapter's power as another program would: raises the same events
// as SetDevicePower, and is no API call: nothing is traced.
DWORD SetPower(const std::string& adapter, DWORD state);
// Current power of an adapter; ERROR_FILE_NOT_FOUND for an unknown one.
DWORD GetPower(const std::string& adapter, DWORD* state);

// The device's forced answers, kept until Reset. kNormal: the adapter answers
// normally again. (A failing API call is the fault hook's: ce::test::FailNext.)
inline constexpr DWORD kNormal = 0xFFFFFFFF;
// The SSID query of this adapter fails with `error` (ERROR_SUCCESS: it succeeds
// with an empty SSID, even for a wired adapter).
void ForceSsidResult(const std::string& adapter, DWORD error);
// The device reports this adapter's power as `state` (any value, also beyond D4),
// whatever its power is: what GetDevicePower then reports.
void ForceReportedPower(const std::string& adapter, DWORD state);

// Notifications NDISUIO could not write because the caller's queue was full.
uint64_t DroppedNotifications();

}  // namespace ce::sim
