// CE_DEVICE=linux: ce-device-linux.so, dlopen()ed only when chosen, looked for next to
// the executable's layer (EXE_DIR/../lib/ce/, where the build tree and an installed
// tree put it), then at the install location this layer was configured for.
#include "device/LinuxModule.h"
#include "device/MakeLinux.h"

#include "base/Module.h"

#include <string>

#ifndef CE_DEVICE_MODULE_INSTALL_DIR
#error "CE_DEVICE_MODULE_INSTALL_DIR: the directory the module is installed to"
#endif

namespace ce {

std::unique_ptr<Device> MakeLinuxDevice(std::string* error) {
    auto open = reinterpret_cast<linuxdev::OpenFunction>(LoadModuleEntry(
        linuxdev::kModuleName, CE_DEVICE_MODULE_INSTALL_DIR, linuxdev::kOpenSymbol, "linux device", error));
    return open != nullptr ? std::unique_ptr<Device>(open(error)) : nullptr;
}

}  // namespace ce
