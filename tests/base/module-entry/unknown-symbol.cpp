// A symbol the table does not name, which the loader would never find.
#include "base/Module.h"

CE_MODULE_ENTRY(ce_linux_device_opens)(std::string* error) {
    *error = "not here";
    return nullptr;
}
