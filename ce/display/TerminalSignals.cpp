/*
 * Turns signals into bytes in a pipe that an event loop can poll, and restores an armed terminal
 * before a signal ends the process. Install sets the handlers, which write to the pipe, and Take
 * drains it on the reading side. Arm stores the restore data ahead of time in fixed buffers,
 * because a handler must not allocate or lock; ResetTerminal then uses it up.
 */
#include "display/TerminalSignals.h"

#include "base/SignalReturn.h"
#include "base/Sys.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace ce::display::signals {
namespace {

constexpr int kNoted[] = {SIGWINCH, SIGHUP, SIGINT, SIGTERM, SIGTSTP, SIGCONT};
constexpr int kCrashes[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

// Shared with the handlers, so plain statics: set before the handlers are in place.
bool g_installed = false;
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[NSIG];
std::atomic<bool> g_closeRequested{false};
std::atomic<bool> g_closePending{false};
void (*g_endHook)() = nullptr;

std::atomic<bool> g_armed{false};
int g_ttyFd = -1;
termios g_mode{};
char g_reset[512];
size_t g_resetSize = 0;

// Carries on after a short write and gives up at the first error instead of looping on a dead
// terminal.
void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = sys::RetryOnEintr([&] { return ::write(fd, data, size); });
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void EndAsSignal(int sig) {
    if (g_endHook != nullptr) g_endHook();
    ResetTerminal();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);  // blocked while this handler runs: takes effect when it returns
}

void OnNotedSignal(int sig) {
    int savedErrno = errno;
    // On a first SIGINT the exchange returns false, so it is noted; a second one before Take gets
    // true and ends the process. Once CloseRequested has run, the next one ends it at once.
    if ((sig == SIGINT || sig == SIGTERM) && (g_closeRequested.load() || g_closePending.exchange(true))) {
        EndAsSignal(sig);
    } else {
        unsigned char note = static_cast<unsigned char>(sig);
        ssize_t n = ::write(g_pipe[1], &note, 1);
        (void)n;  // a full pipe already holds enough notes to act on
    }
    errno = savedErrno;
}

void OnCrashSignal(int sig, siginfo_t* info, void*) {
    int savedErrno = errno;
    if (g_endHook != nullptr) g_endHook();
    ResetTerminal();
    ::sigaction(sig, &g_previous[sig], nullptr);
    // A fault happens again when the handler returns, now with the previous
    // handler (a sanitizer's, say, which then sees the fault's own address);
    // anything else is raised again.
    if (!ComesBack(sig, info)) ::raise(sig);
    errno = savedErrno;
}

}  // namespace

bool Install(std::string* error) {
    if (g_installed) return true;
    // Nonblocking at both ends: a handler never stalls on a full pipe, and Take's read fails once
    // the pipe is empty, which ends its loop.
    if (::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        *error = std::string("cannot make the signal pipe: ") + std::strerror(errno);
        return false;
    }
    g_closeRequested = false;
    g_closePending = false;
    for (int sig : kNoted) {
        struct sigaction action {};
        action.sa_handler = OnNotedSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, &g_previous[sig]);
    }
    for (int sig : kCrashes) {
        struct sigaction action {};
        action.sa_sigaction = OnCrashSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, &g_previous[sig]);
    }
    g_installed = true;
    return true;
}

void Uninstall() {
    if (!g_installed) return;
    // Handlers go back before the pipe closes, so a later signal does not write to a closed or
    // reused descriptor.
    for (int sig : kNoted) ::sigaction(sig, &g_previous[sig], nullptr);
    for (int sig : kCrashes) ::sigaction(sig, &g_previous[sig], nullptr);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_installed = false;
}

int Fd() { return g_pipe[0]; }

std::vector<int> Take() {
    // Cleared before the drain, so a SIGINT that lands after the last read still counts as
    // waiting.
    g_closePending = false;
    std::vector<int> noted;
    unsigned char buffer[64];
    for (;;) {
        const ssize_t n = sys::RetryOnEintr([&] { return ::read(g_pipe[0], buffer, sizeof buffer); });
        if (n <= 0) break;
        noted.insert(noted.end(), buffer, buffer + n);
    }
    return noted;
}

void CloseRequested() { g_closeRequested = true; }

void OnEnd(void (*hook)()) { g_endHook = hook; }

void Arm(int fd, const termios& mode, const std::string& reset) {
    // Disarmed while the fields change, so a crash midway skips the reset rather than using
    // half-written data.
    g_armed = false;
    g_ttyFd = fd;
    g_mode = mode;
    g_resetSize = std::min(reset.size(), sizeof g_reset);
    std::memcpy(g_reset, reset.data(), g_resetSize);
    g_armed = true;
}

void Disarm() { g_armed = false; }

void ResetTerminal() {
    // The exchange lets one caller through per Arm, so a crash during a forced end does not reset
    // twice.
    if (!g_armed.exchange(false)) return;
    WriteAll(g_ttyFd, g_reset, g_resetSize);
    ::tcsetattr(g_ttyFd, TCSANOW, &g_mode);
}

}  // namespace ce::display::signals
