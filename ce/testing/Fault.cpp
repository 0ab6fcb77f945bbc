/*
 * Implements the fault and handle controls of the test API by forwarding to the fault hook and the
 * handle table; the wait helper polls the waiter count until it is reached or time runs out.
 */
#include "testing/CeTest.h"

#include "base/Fault.h"
#include "kernel/HandleTable.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace ce {

static_assert(test::kEveryCall == fault::kEveryCall);

void test::FailNext(const char* function, DWORD error, unsigned count, FaultStage stage, unsigned skip) {
    fault::Arm(function, stage == FaultStage::AtEntry ? fault::Stage::Entry : fault::Stage::Checked, error,
               count, skip);
}

void test::ClearFaults() { fault::Clear(); }

std::size_t test::LiveHandleCount() { return HandleTable::Instance().LiveCount(); }

std::size_t test::BlockedWaiterCount(HANDLE handle) {
    std::shared_ptr<Object> object = HandleTable::Instance().Get(handle);
    // Guards the cast below, which takes a waitable object to be a Waitable.
    if (!object || !object->IsWaitable()) return 0;
    std::lock_guard<std::mutex> guard(DispatcherLock());
    return static_cast<const Waitable&>(*object).BlockedWaiters();
}

bool test::WaitForBlockedWaiters(HANDLE handle, std::size_t count, DWORD timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Counts before it looks at the clock, so even a timeout of 0 gets one check.
    while (BlockedWaiterCount(handle) < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace ce
