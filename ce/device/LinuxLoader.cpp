// CE_DEVICE=linux: ce-device-linux.so, dlopen()ed only when chosen, looked for next to
// the executable's layer (EXE_DIR/../lib/ce/, where the build tree and an installed
// tree put it), then at the install location this layer was configured for.
#include "device/LinuxModule.h"
#include "device/MakeLinux.h"

#include <climits>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#ifndef CE_DEVICE_MODULE_INSTALL_DIR
#error "CE_DEVICE_MODULE_INSTALL_DIR: the directory the module is installed to"
#endif

namespace ce {
namespace {

std::vector<std::string> ModuleCandidates() {
    std::vector<std::string> paths;
    char path[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        std::string exe(path, static_cast<size_t>(length));
        size_t slash = exe.rfind('/');
        if (slash != std::string::npos)
            paths.push_back(exe.substr(0, slash) + "/../lib/ce/" + linuxdev::kModuleName);
    }
    paths.push_back(std::string(CE_DEVICE_MODULE_INSTALL_DIR) + "/" + linuxdev::kModuleName);
    return paths;
}

}  // namespace

std::unique_ptr<Device> MakeLinuxDevice(std::string* error) {
    void* module = nullptr;
    std::string tried;
    std::string loadError;
    for (const std::string& path : ModuleCandidates()) {
        if (::access(path.c_str(), F_OK) != 0) {
            tried += (tried.empty() ? "" : ", ") + path;
            continue;
        }
        // Never closed: the device it makes is the program's until the end.
        module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module != nullptr) break;
        const char* why = ::dlerror();
        loadError = why != nullptr ? why : path;
    }
    if (module == nullptr) {
        *error = !loadError.empty() ? "cannot load the linux device: " + loadError
                                    : "the linux device module is missing (looked for " + tried + ")";
        return nullptr;
    }
    auto open = reinterpret_cast<linuxdev::OpenFunction>(::dlsym(module, linuxdev::kOpenSymbol));
    if (open == nullptr) {
        *error = std::string("the linux device module has no ") + linuxdev::kOpenSymbol;
        return nullptr;
    }
    return std::unique_ptr<Device>(open(error));
}

}  // namespace ce
