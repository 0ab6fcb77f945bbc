// Whether a monitor's worker listens: its NDISUIO notification request has reached
// the driver (the sim's call log shows it). A change made before that is never
// reported. The radio's discovery makes other DeviceIoControl calls first.
#pragma once

#include "testing/SimControl.h"

namespace bench {

inline bool Listening() {
    const DWORD kRequestNotification = 0x0012081C;
    for (const ce::sim::Call& call : ce::sim::CallsOf("DeviceIoControl"))
        if (call.code == kRequestNotification && call.result == ERROR_SUCCESS) return true;
    return false;
}

}  // namespace bench
