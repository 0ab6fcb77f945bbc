/*
 * Registers the built-in driver under UIO, once however many threads call.
 */
#include "services/Driver.h"
#include "services/Ndisuio.h"

#include <mutex>

namespace ce {

void RegisterBuiltinDrivers() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterDriver("UIO", MakeNdisuioDriver()); });
}

}  // namespace ce
