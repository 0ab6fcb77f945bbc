// What the linux device module (ce-device-linux.so) and the layer that loads it
// share: the module links libnl-genl-3 but not the layer, so a program on another
// device never maps libnl.
#pragma once

#include "device/Device.h"

#include <string>

namespace ce::linuxdev {

// The module's one exported function (extern "C", by this name): this machine's
// device, owned by the caller, or null with *error set.
using OpenFunction = Device* (*)(std::string* error);
constexpr char kOpenSymbol[] = "ce_linux_device_open";
constexpr char kModuleName[] = "ce-device-linux.so";

}  // namespace ce::linuxdev
