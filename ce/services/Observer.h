// What a test can put between the services and their callers: it sees each call
// of a service, with the arguments as given (a test forces a service's result
// through the fault hook, base/Fault.h). None is installed unless a test installs
// one (the sim device's test controls do, testing/SimControl.h); without one a
// service records nothing. Internal.
#pragma once

#include <windows.h>

#include <string>

namespace ce::services {

// One call of a service, with what the caller passed.
struct ServiceCall {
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

// Every function may be called from any thread at once.
class Observer {
public:
    virtual ~Observer() = default;
    // The record is the caller's: an observer that keeps it copies it.
    virtual void Called(const ServiceCall& call) = 0;
    // NDISUIO could not write a notification: the caller's queue was full.
    virtual void Dropped() = 0;
};

// Installs the observer (null: none); it must outlive every service call.
void SetObserver(Observer* observer);
// The installed observer, or null.
Observer* TheObserver();

}  // namespace ce::services
