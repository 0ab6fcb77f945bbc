// The driver registry and the device-file calls (CreateFileW, DeviceIoControl).
//
// A device handle holds one DeviceFile. Its Close runs once, when the handle is
// closed and no DeviceIoControl on it is still running (the last reference goes).
// Drivers are called with no kernel lock held.
#include "services/Driver.h"

#include "base/Api.h"
#include "kernel/HandleTable.h"

#include <map>
#include <mutex>

namespace ce {
namespace {

// Opens named devices and passes control codes to them. CreateFileW splits the name into prefix
// and index, finds the driver in a process-wide map, lets it open a file and puts that file,
// wrapped in a DeviceObject, in the handle table. DeviceIoControl goes from the handle back to the
// object and calls its file. The map has its own lock, held only to look up or change an entry,
// and the object's destructor is what closes the file.
class DeviceObject final : public Object {
public:
    static constexpr ObjectType kType = ObjectType::Device;
    explicit DeviceObject(std::shared_ptr<DeviceFile> file) : Object(kType), m_file(std::move(file)) {}
    ~DeviceObject() override { m_file->Close(); }
    DeviceFile& File() const { return *m_file; }

private:
    // Never null: OpenDeviceFile turns a null file into an error before it makes the object, so
    // File and the destructor need no check.
    const std::shared_ptr<DeviceFile> m_file;
};

// `lock` guards `drivers`. Keys are upper case: RegisterDriver and UnregisterDriver convert
// theirs, while FindDriver expects a prefix already converted by ParseDeviceName.
struct Registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<Driver>> drivers;
};

Registry& Drivers() {
    // Never destroyed, so drivers can still be looked up or unregistered while static objects are
    // being destroyed at exit.
    static Registry* registry = new Registry;
    return *registry;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperPrefix(const std::string& prefix) {
    std::string key;
    for (char c : prefix) key += Upper(c);
    return key;
}

// ASCII only, which is why ParseDeviceName can narrow the letters to char without loss.
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// "XXXn:" -> prefix (upper case) and index; false for any other name.
bool ParseDeviceName(LPCWSTR name, std::string* prefix, unsigned* index) {
    // Characters are tested in order and the first mismatch ends the test, so a short name is not
    // read past its terminator: "CO" fails at its zero.
    for (int i = 0; i < 3; ++i)
        if (!IsLetter(name[i])) return false;
    // Exactly one digit, then the colon and the end. "com1:" gives "COM" and 1; "COM10:" fails at
    // its second digit and "COM1" at the missing colon.
    if (name[3] < u'0' || name[3] > u'9' || name[4] != u':' || name[5] != 0) return false;
    prefix->clear();
    for (int i = 0; i < 3; ++i) *prefix += Upper(static_cast<char>(name[i]));
    *index = static_cast<unsigned>(name[3] - u'0');
    return true;
}

std::shared_ptr<Driver> FindDriver(const std::string& prefix) {
    // Runs once, before the first lookup, and other threads wait for it to finish. It has to stay
    // ahead of the guard below: RegisterDriver takes the same mutex, which a thread cannot lock
    // twice.
    static const bool registered = (RegisterBuiltinDrivers(), true);
    (void)registered;
    Registry& registry = Drivers();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto it = registry.drivers.find(prefix);
    // The caller gets its own reference, so the driver outlives the lock and a concurrent
    // UnregisterDriver.
    return it == registry.drivers.end() ? nullptr : it->second;
}

}  // namespace

void RegisterDriver(const std::string& prefix, std::shared_ptr<Driver> driver) {
    Registry& registry = Drivers();
    // Declared before the guard and so destroyed after it: if this was the last reference, the old
    // driver's destructor runs with the registry unlocked.
    std::shared_ptr<Driver> replaced;
    std::lock_guard<std::mutex> guard(registry.lock);
    // For a new prefix, operator[] first makes an empty entry and `replaced` stays null.
    replaced = std::move(registry.drivers[UpperPrefix(prefix)]);
    registry.drivers[UpperPrefix(prefix)] = std::move(driver);
}

void UnregisterDriver(const std::string& prefix) {
    Registry& registry = Drivers();
    // Outlives the guard for the same reason as `replaced` in RegisterDriver.
    std::shared_ptr<Driver> removed;
    std::lock_guard<std::mutex> guard(registry.lock);
    auto it = registry.drivers.find(UpperPrefix(prefix));
    // An unknown prefix is ignored. Removing a driver stops new opens only; handles already open
    // keep their DeviceFile.
    if (it == registry.drivers.end()) return;
    removed = std::move(it->second);
    registry.drivers.erase(it);
}

}  // namespace ce

using ce::trace::Dec;
using ce::trace::Hex;
using ce::trace::Str;

namespace {

DWORD OpenDeviceFile(LPCWSTR name, DWORD access, DWORD shareMode, HANDLE* handle) {
    if (name == nullptr) return ERROR_INVALID_PARAMETER;
    std::string prefix;
    unsigned index = 0;
    std::shared_ptr<ce::Driver> driver;
    if (ce::ParseDeviceName(name, &prefix, &index)) driver = ce::FindDriver(prefix);
    // A malformed name and a prefix without a driver end alike here.
    if (!driver) return ERROR_FILE_NOT_FOUND;
    DWORD error = ERROR_GEN_FAILURE;
    std::shared_ptr<ce::DeviceFile> file = driver->Open(index, access, shareMode, &error);
    // A driver that returns no file but leaves or sets `error` to ERROR_SUCCESS must not look
    // successful, so that becomes ERROR_GEN_FAILURE. The starting value covers a driver that sets
    // nothing.
    if (!file) return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
    *handle = ce::HandleTable::Instance().Insert(std::make_shared<ce::DeviceObject>(std::move(file)));
    return *handle != nullptr ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

DWORD IoControl(HANDLE hDevice, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
    // Has to stay in scope until the driver returns, since File() gives a plain reference into
    // this object.
    auto device = ce::LookUp<ce::DeviceObject>(hDevice);
    if (!device) return ERROR_INVALID_HANDLE;
    if (overlapped != nullptr) return ERROR_NOT_SUPPORTED;
    DWORD returned = 0;
    DWORD error = device->File().IoControl(code, in, inSize, out, outSize, &returned);
    // Copied out on failure too, so the caller sees whatever count the driver reported with its
    // error, or 0 if it set none.
    if (bytesReturned != nullptr) *bytesReturned = returned;
    return error;
}

}  // namespace

// Only device names "XXXn:" are known; any other name (a file) fails with
// ERROR_FILE_NOT_FOUND, as the layer has no file system. Disposition, attributes
// and template are not looked at.
extern "C" HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    return ce::api::Enter(
        "CreateFileW", INVALID_HANDLE_VALUE,
        [&](HANDLE& result) -> DWORD {
            return OpenDeviceFile(lpFileName, dwDesiredAccess, dwShareMode, &result);
        },
        CE_ARGS(Str(lpFileName), Hex(dwDesiredAccess), Hex(dwShareMode), Hex(lpSecurityAttributes),
                Dec(dwCreationDisposition), Hex(dwFlagsAndAttributes), Hex(hTemplateFile)));
}

extern "C" BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                                       DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                                       LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped) {
    return ce::api::Enter(
        "DeviceIoControl", FALSE,
        [&](BOOL& result) -> DWORD {
            // Set whatever the outcome; the error that IoControl returns is what tells Enter
            // whether the call failed.
            result = TRUE;
            return IoControl(hDevice, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize,
                             lpBytesReturned, lpOverlapped);
        },
        CE_ARGS(Hex(hDevice), Hex(dwIoControlCode), Hex(lpInBuffer), Dec(nInBufferSize), Hex(lpOutBuffer),
                Dec(nOutBufferSize), Dec(lpBytesReturned ? *lpBytesReturned : 0), Hex(lpOverlapped)));
}
