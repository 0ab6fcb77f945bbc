/*
 * Keeps a mutex-guarded table from function name to an error and the number of calls still to fail
 * with it. Arm and Clear edit the table and Take uses it up. Each change stores the new table size
 * in g_armed, so Take can skip the lock while nothing is armed.
 */
#include "base/Fault.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace ce::fault {
namespace {

struct Pending {
    DWORD error = 0;
    unsigned count = 0;
};

struct Faults {
    std::mutex lock;
    std::map<std::string, Pending> pending;
};

// Number of functions with a pending failure; read first, without the lock.
std::atomic<unsigned> g_armed{0};

Faults& TheFaults() {
    // Never deleted, so a call made during static destruction still finds a live mutex and map.
    static Faults* faults = new Faults;
    return *faults;
}

}  // namespace

void Arm(const char* function, DWORD error, unsigned count) {
    Faults& faults = TheFaults();
    std::lock_guard<std::mutex> guard(faults.lock);
    Pending& pending = faults.pending[function];
    pending.error = error;
    pending.count = count;
    if (count == 0) faults.pending.erase(function);
    g_armed.store(static_cast<unsigned>(faults.pending.size()), std::memory_order_relaxed);
}

void Clear() {
    Faults& faults = TheFaults();
    std::lock_guard<std::mutex> guard(faults.lock);
    faults.pending.clear();
    g_armed.store(0, std::memory_order_relaxed);
}

bool Take(const char* function, DWORD* error) {
    if (g_armed.load(std::memory_order_relaxed) == 0) return false;
    Faults& faults = TheFaults();
    std::lock_guard<std::mutex> guard(faults.lock);
    auto it = faults.pending.find(function);
    if (it == faults.pending.end()) return false;
    *error = it->second.error;
    // Armed with a count of 2, the first Take leaves 1 and the second erases the entry.
    if (--it->second.count == 0) faults.pending.erase(it);
    g_armed.store(static_cast<unsigned>(faults.pending.size()), std::memory_order_relaxed);
    return true;
}

}  // namespace ce::fault
