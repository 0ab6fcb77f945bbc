// Written without the macro, with another result.
#include "base/Module.h"

extern "C" __attribute__((visibility("default"))) void* ce_linux_device_open(std::string* error) {
    *error = "not here";
    return nullptr;
}
