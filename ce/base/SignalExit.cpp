#include "base/SignalExit.h"

#include "base/SignalReturn.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace ce::signal_exit {
namespace {

// Sent by someone (a person, the session, a pipe's reader going away) or raised by
// a fault; each ends the process by default.
constexpr int kEnding[] = {SIGHUP,  SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE,
                           SIGALRM, SIGILL, SIGABRT, SIGBUS,  SIGFPE,  SIGSEGV};

// Read by the handlers, which may run on any thread: the path is written before
// g_recorded is set, and only while it is clear.
char g_path[4096];
dev_t g_device = 0;
ino_t g_inode = 0;
std::atomic<bool> g_recorded{false};
bool g_ours[NSIG] = {};

void OnEndingSignal(int sig, siginfo_t* info, void*) {
    int savedErrno = errno;
    RemoveNow();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // A fault happens again when the handler returns, now with the default action;
    // anything else is raised again (blocked until the handler returns).
    if (!ComesBack(sig, info)) ::raise(sig);
    errno = savedErrno;
}

}  // namespace

bool Record(const std::string& path, dev_t device, ino_t inode) {
    Forget();
    if (path.empty() || path.size() >= sizeof g_path || path.find('\0') != std::string::npos) return false;
    std::memcpy(g_path, path.c_str(), path.size() + 1);
    g_device = device;
    g_inode = inode;
    g_recorded.store(true);
    for (int sig : kEnding) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) continue;
        // An ignored signal, or one somebody handles, is left as it is.
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_sigaction = OnEndingSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        g_ours[sig] = ::sigaction(sig, &action, nullptr) == 0;
    }
    return true;
}

void Forget() {
    g_recorded.store(false);
    for (int sig : kEnding) {
        if (!g_ours[sig]) continue;
        g_ours[sig] = false;
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) continue;
        // Somebody installed a handler after ours: theirs stays.
        if ((current.sa_flags & SA_SIGINFO) == 0 || current.sa_sigaction != OnEndingSignal) continue;
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
    }
}

void RemoveNow() {
    if (!g_recorded.exchange(false)) return;
    struct stat st;
    if (::lstat(g_path, &st) == 0 && st.st_dev == g_device && st.st_ino == g_inode) ::unlink(g_path);
}

}  // namespace ce::signal_exit
