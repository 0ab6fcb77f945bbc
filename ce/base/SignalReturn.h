// What becomes of a signal once its handler returns, for the handlers that end the
// process as the signal would have. Header-only: the display modules, which link
// none of the layer, use it too. Internal to the CE layer.
#pragma once

#include <csignal>

namespace ce {

// Whether the signal comes back by itself once the handler returns: a fault the
// kernel raised for an instruction, which runs again. Everything else (sent by a
// process, or by the kernel for a terminal's Ctrl+C, Ctrl+\ or hang-up, which come
// with SI_KERNEL) is gone once handled, so a handler that means to end the process
// raises it again. Async-signal-safe.
inline bool ComesBack(int sig, const siginfo_t* info) {
    // SI_KERNEL on a fault signal is no instruction's own code (a general protection
    // fault on x86 has it, but raising that again ends the process the same way).
    if (info == nullptr || info->si_code <= 0 || info->si_code == SI_KERNEL) return false;
    switch (sig) {
    case SIGSEGV:
    case SIGILL:
    case SIGFPE: return true;
    case SIGBUS: return info->si_code != BUS_MCEERR_AO;  // a memory error found in passing
    default: return false;
    }
}

}  // namespace ce
