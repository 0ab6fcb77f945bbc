// The entry point of ce-device-linux.so.
#include "base/Module.h"
#include "device/LinuxDevice.h"

#include <cstdio>
#include <new>

CE_MODULE_ENTRY(ce_linux_device_open)(std::string* error) {
    std::string notice;
    ce::LinuxDevice::Kernel kernel = ce::LinuxDevice::OpenKernel(&notice);
    if (!notice.empty()) {
        std::fprintf(stderr, "CE_DEVICE=linux: %s\n", notice.c_str());
        std::fflush(stderr);
    }
    ce::Device* device = new (std::nothrow) ce::LinuxDevice(std::move(kernel));
    if (device == nullptr) *error = "out of memory";
    return device;
}
