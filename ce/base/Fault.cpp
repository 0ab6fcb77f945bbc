#include "base/Fault.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace ce::fault {

namespace detail {
std::atomic<unsigned> g_armed{0};  // read first, without the lock
}  // namespace detail

using detail::g_armed;

namespace {

struct Pending {
    DWORD error = 0;
    unsigned count = 0;
    unsigned skip = 0;
};

struct Faults {
    std::mutex lock;
    std::map<std::string, Pending> pending;  // by Key
};

Faults& TheFaults() {
    // Never deleted, so a call made during static destruction still finds a live mutex and map.
    static Faults* faults = new Faults;
    return *faults;
}

// A stage's faults are kept under a name no function has.
std::string Key(const char* function, Stage stage) {
    std::string key = function;
    if (stage == Stage::Checked) key += "\n(checked)";
    return key;
}

}  // namespace

void Arm(const char* function, Stage stage, DWORD error, unsigned count, unsigned skip) {
    Faults& faults = TheFaults();
    std::lock_guard<std::mutex> guard(faults.lock);
    const std::string key = Key(function, stage);
    if (count == 0)
        faults.pending.erase(key);
    else
        faults.pending[key] = Pending{error, count, skip};
    g_armed.store(static_cast<unsigned>(faults.pending.size()), std::memory_order_relaxed);
}

void Clear() {
    Faults& faults = TheFaults();
    std::lock_guard<std::mutex> guard(faults.lock);
    faults.pending.clear();
    g_armed.store(0, std::memory_order_relaxed);
}

bool detail::TakeArmed(const char* function, Stage stage, DWORD* error) {
    Faults& faults = TheFaults();
    std::lock_guard<std::mutex> guard(faults.lock);
    auto it = faults.pending.find(Key(function, stage));
    if (it == faults.pending.end()) return false;
    Pending& pending = it->second;
    if (pending.skip > 0) {
        --pending.skip;
        return false;
    }
    *error = pending.error;
    if (pending.count != kEveryCall && --pending.count == 0) faults.pending.erase(it);
    g_armed.store(static_cast<unsigned>(faults.pending.size()), std::memory_order_relaxed);
    return true;
}

}  // namespace ce::fault
