// Parameters the table's type does not have.
#include "base/Module.h"

CE_MODULE_ENTRY(ce_linux_device_open)(const std::string* error) {
    return error == nullptr ? nullptr : nullptr;
}
