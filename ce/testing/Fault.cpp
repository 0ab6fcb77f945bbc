#include "testing/CeTest.h"

#include "kernel/HandleTable.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <map>
#include <mutex>
#include <string>

namespace ce {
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
    static Faults* faults = new Faults;
    return *faults;
}

}  // namespace

void test::FailNext(const char* function, DWORD error, unsigned count) {
    Faults& faults = TheFaults();
    std::lock_guard<std::mutex> guard(faults.lock);
    Pending& pending = faults.pending[function];
    pending.error = error;
    pending.count = count;
    if (count == 0) faults.pending.erase(function);
    g_armed.store(static_cast<unsigned>(faults.pending.size()), std::memory_order_relaxed);
}

void test::EmptyReadNext(unsigned count) { FailNext(fault::kEmptyRead, ERROR_SUCCESS, count); }

void test::ClearFaults() {
    Faults& faults = TheFaults();
    std::lock_guard<std::mutex> guard(faults.lock);
    faults.pending.clear();
    g_armed.store(0, std::memory_order_relaxed);
}

std::size_t test::LiveHandleCount() { return HandleTable::Instance().LiveCount(); }

std::size_t test::BlockedWaiterCount(HANDLE handle) {
    std::shared_ptr<Object> object = HandleTable::Instance().Get(handle);
    if (!object || !object->IsWaitable()) return 0;
    std::lock_guard<std::mutex> guard(DispatcherLock());
    return static_cast<const Waitable&>(*object).BlockedWaiters();
}

bool test::WaitForBlockedWaiters(HANDLE handle, std::size_t count, DWORD timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (BlockedWaiterCount(handle) < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool fault::Take(const char* function, DWORD* error) {
    if (g_armed.load(std::memory_order_relaxed) == 0) return false;
    Faults& faults = TheFaults();
    std::lock_guard<std::mutex> guard(faults.lock);
    auto it = faults.pending.find(function);
    if (it == faults.pending.end()) return false;
    *error = it->second.error;
    if (--it->second.count == 0) faults.pending.erase(it);
    g_armed.store(static_cast<unsigned>(faults.pending.size()), std::memory_order_relaxed);
    return true;
}

}  // namespace ce
