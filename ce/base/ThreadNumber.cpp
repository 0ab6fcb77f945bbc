/*
 * Numbers threads from a shared atomic counter and caches each thread's number in a thread-local,
 * where 0 means none yet.
 */
#include "base/ThreadNumber.h"

#include <atomic>

#include <sys/syscall.h>
#include <unistd.h>

namespace ce {
namespace {

std::atomic<DWORD> g_nextThreadNumber{2};
thread_local DWORD t_threadNumber = 0;

}  // namespace

DWORD NewThreadNumber() { return g_nextThreadNumber.fetch_add(1, std::memory_order_relaxed); }

DWORD CurrentThreadNumber() {
    if (t_threadNumber == 0) {
        // On Linux the initial thread's ID equals the process ID, so it gets 1 however late it
        // asks.
        bool initial = static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
        t_threadNumber = initial ? 1 : NewThreadNumber();
    }
    return t_threadNumber;
}

// Has to run before the new thread first asks for its number, or that thread would be seen under
// two numbers.
void AdoptThreadNumber(DWORD number) { t_threadNumber = number; }

}  // namespace ce
