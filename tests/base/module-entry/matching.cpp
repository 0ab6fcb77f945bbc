// The entry point as the table types it.
#include "base/Module.h"

CE_MODULE_ENTRY(ce_linux_device_open)(std::string* error) {
    *error = "not here";
    return nullptr;
}
