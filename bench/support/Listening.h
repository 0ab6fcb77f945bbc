// Whether a monitor's worker listens: its NDISUIO notification request has reached
// the driver (the trace the test controls keep in memory shows it, from sim::Reset
// on). A change made before that is never reported. The radio's discovery makes
// other DeviceIoControl calls first. Once it listens the capture stops, so the
// measured calls cost what they cost untraced.
#pragma once

#include "testing/CeTest.h"

#include <string>

namespace bench {

inline bool Listening() {
    const std::string kRequested = ", 0x0012081c, ";  // IOCTL_NDISUIO_REQUEST_NOTIFICATION
    for (const std::string& line : ce::test::TracedCalls()) {
        if (line.find("] DeviceIoControl(") == std::string::npos ||
            line.find(kRequested) == std::string::npos || line.find(" err=") != std::string::npos)
            continue;
        ce::test::KeepTracedCalls(0);
        return true;
    }
    return false;
}

}  // namespace bench
