// Test controls of the simulated device and the services above it. Not part of
// the CE API: tests and tools of the layer include this, programs never do.
// Every function is thread-safe. The controls act on the `sim` device; the call
// log records the services' calls whatever the device.
#pragma once

#include "device/Device.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ce::sim {

// The built-in profile: a wired adapter and one associated wireless adapter at D0.
inline constexpr const char* kWiredName = "DM9CE1";
inline constexpr const char* kWirelessName = "AR6K_SD1";
inline constexpr const char* kWirelessSsid = "Tarnvale-Lab";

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
inline constexpr DWORD kLeaveUnchanged = 0xFFFFFFFE;
void ForceReportedPower(DWORD state);
// SetDevicePower returns `error` and changes nothing.
void ForceSetPowerResult(DWORD error);

// One call of a service, with what the caller passed.
struct Call {
    std::string function;     // "CreateFileW", "DeviceIoControl", "GetAdaptersInfo",
                              // "GetDevicePower", "SetDevicePower"
    DWORD code = 0;           // DeviceIoControl: control code
    DWORD inSize = 0;         // DeviceIoControl: input size
    DWORD outSize = 0;        // DeviceIoControl: output size
    bool inIsOut = false;     // DeviceIoControl: the same buffer as input and output
    DWORD oid = 0;            // OID query: the OID
    std::u16string name;      // OID query: adapter name; Power Manager: device name
    DWORD flags = 0;          // Power Manager: device flags; CreateFileW: share mode
    DWORD access = 0;         // CreateFileW: access
    DWORD state = 0;          // SetDevicePower: the state asked for
    bool nullBuffer = false;  // GetAdaptersInfo: buffer was null
    ULONG size = 0;           // GetAdaptersInfo: *pOutBufLen on entry
    DWORD result = 0;         // Win32 result code of the call
};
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
