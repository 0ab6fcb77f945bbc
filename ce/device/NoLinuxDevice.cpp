/*
 * Answers every request for the linux device with an error message.
 */
#include "device/MakeLinux.h"

namespace ce {

std::unique_ptr<Device> MakeLinuxDevice(std::string* error) {
    *error = "this build has no linux device (configured with CE_WITH_LINUX_DEVICE=OFF); use sim";
    return nullptr;
}

}  // namespace ce
