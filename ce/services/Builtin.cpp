#include "kernel/Driver.h"

namespace ce {

void RegisterBuiltinDrivers() {}

}  // namespace ce
