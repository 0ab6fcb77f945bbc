// Making the linux device, when this build has it (CE_WITH_LINUX_DEVICE).
#pragma once

#include "device/Device.h"

#include <memory>
#include <string>

namespace ce {

// This machine's device; prints a line on stderr when the radio cannot be switched.
// Null with *error when the build has no linux device.
std::unique_ptr<Device> MakeLinuxDevice(std::string* error);

}  // namespace ce
