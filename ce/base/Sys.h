// System calls that a signal can interrupt. Header-only and on the C library alone,
// so the tools outside the layer (cectl) use it too. Internal.
#pragma once

#include <cerrno>

namespace ce::sys {

// Calls `call()` until it does not fail with EINTR, and returns its last result
// (errno as that call left it). A call with a time-out computes it inside `call`,
// so each try waits only for what is left.
template <class Call>
auto RetryOnEintr(Call call) -> decltype(call()) {
    for (;;) {
        auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

}  // namespace ce::sys
