// The device namespace: what CreateFileW("XXXn:") opens and what
// DeviceIoControl reaches. Internal to the CE layer.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace ce {

// One open instance of a driver: one per successful CreateFileW. Calls may come
// from any thread, concurrently; the file guards its own state.
class DeviceFile {
public:
    virtual ~DeviceFile() = default;
    // Returns ERROR_SUCCESS or the Win32 error DeviceIoControl reports. The kernel
    // has checked nothing but the handle; buffers are the caller's, as given.
    virtual DWORD IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                            DWORD* bytesReturned) = 0;
    // The handle was closed (CloseHandle) and no DeviceIoControl on it is running.
    // Called exactly once, by the device handle's object as it goes, before the file
    // is destroyed; the file's destructor does not call it again.
    virtual void Close() {}
};

class Driver {
public:
    virtual ~Driver() = default;
    // Opens instance `index` (1 for "UIO1:"). Returns null and sets *error on failure.
    virtual std::shared_ptr<DeviceFile> Open(unsigned index, DWORD access, DWORD shareMode, DWORD* error) = 0;
};

// Registers a driver under a three-letter prefix ("UIO"), matched case-blind.
// Replaces an earlier driver of that prefix; already open files keep theirs.
void RegisterDriver(const std::string& prefix, std::shared_ptr<Driver> driver);
void UnregisterDriver(const std::string& prefix);

// Registers the layer's built-in drivers (NDISUIO) once; CreateFileW calls it
// before its first look-up.
void RegisterBuiltinDrivers();

}  // namespace ce
