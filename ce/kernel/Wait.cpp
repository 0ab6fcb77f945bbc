#include "base/Api.h"
#include "kernel/HandleTable.h"
#include "kernel/Object.h"

#include <array>
#include <chrono>
#include <new>

namespace ce {
namespace {

// The object behind GetCurrentProcess(): waitable, signalled only when the
// process ends, so a wait on it times out.
class Process final : public Waitable {
public:
    Process() : Waitable(ObjectType::Process) {}
    bool IsSignalled() const override { return false; }
};

// The process object behind GetCurrentProcess(). Never destroyed.
const std::shared_ptr<Object>& ProcessObject() {
    static auto* process = new std::shared_ptr<Object>(std::make_shared<Process>());
    return *process;
}

// A pseudo-handle is a handle to WaitForSingleObject only: WaitForMultipleObjects
// refuses it, as in Win32. All handles are looked up under one lock of the table.
bool LookUpWaitables(const HANDLE* handles, std::size_t count, bool pseudoHandles,
                     std::shared_ptr<Object>* objects) {
    HandleTable::Instance().GetMany(handles, count, objects);
    for (std::size_t i = 0; i < count; ++i) {
        if (handles[i] == CurrentProcessPseudoHandle() && pseudoHandles) objects[i] = ProcessObject();
        if (!objects[i] || !objects[i]->IsWaitable()) return false;
    }
    return true;
}

// The objects of one wait, held while it lasts: only as many references are made
// and let go as the wait has handles.
class HeldObjects {
public:
    explicit HeldObjects(std::size_t count) : m_count(count) {
        for (std::size_t i = 0; i < m_count; ++i) new (&m_objects[i]) std::shared_ptr<Object>();
    }
    ~HeldObjects() {
        for (std::size_t i = 0; i < m_count; ++i) m_objects[i].~shared_ptr();
    }
    HeldObjects(const HeldObjects&) = delete;
    HeldObjects& operator=(const HeldObjects&) = delete;
    std::shared_ptr<Object>* Data() { return m_objects; }

private:
    const std::size_t m_count;
    union {
        std::shared_ptr<Object> m_objects[MAXIMUM_WAIT_OBJECTS];
    };
};

}  // namespace

DWORD WaitAny(Waitable* const* objects, std::size_t count, DWORD timeout) {
    const bool timed = timeout != 0 && timeout != INFINITE;
    std::chrono::steady_clock::time_point deadline;
    if (timed) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    Waiter& waiter = Waiter::OfThisThread();
    {
        std::lock_guard<std::mutex> guard(DispatcherLock());
        for (std::size_t i = 0; i < count; ++i) {
            if (objects[i]->IsSignalled()) {
                objects[i]->Consume();
                return static_cast<DWORD>(i);
            }
        }
        if (timeout == 0) return WAIT_TIMEOUT;
        waiter.objects = objects;
        waiter.count = count;
        waiter.released = Waiter::kNone;
        waiter.woken.store(0, std::memory_order_relaxed);
        for (std::size_t i = 0; i < count; ++i) objects[i]->AddWaiter(&waiter);
    }
    // Released: the releaser has taken it off every list. Timed out: a release may
    // still have come first, under the lock.
    if (!waiter.Sleep(timed ? &deadline : nullptr)) {
        std::lock_guard<std::mutex> guard(DispatcherLock());
        if (waiter.released == Waiter::kNone) {
            for (std::size_t i = 0; i < count; ++i) objects[i]->RemoveWaiter(&waiter);
            return WAIT_TIMEOUT;
        }
    }
    return static_cast<DWORD>(waiter.released);
}

}  // namespace ce

using ce::trace::Dec;
using ce::trace::Hex;

namespace {

DWORD Wait(bool single, DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds,
           DWORD* result) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr || bWaitAll)
        return ERROR_INVALID_PARAMETER;
    ce::HeldObjects objects(nCount);
    if (!ce::LookUpWaitables(lpHandles, nCount, single, objects.Data())) return ERROR_INVALID_HANDLE;
    std::array<ce::Waitable*, MAXIMUM_WAIT_OBJECTS> waitables;
    for (DWORD i = 0; i < nCount; ++i) waitables[i] = static_cast<ce::Waitable*>(objects.Data()[i].get());
    DWORD index = ce::WaitAny(waitables.data(), nCount, dwMilliseconds);
    *result = index == WAIT_TIMEOUT ? WAIT_TIMEOUT : WAIT_OBJECT_0 + index;
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return ce::api::Enter(
        "WaitForSingleObject", DWORD(WAIT_FAILED),
        [&](DWORD& result) -> DWORD { return Wait(true, 1, &hHandle, FALSE, dwMilliseconds, &result); },
        CE_ARGS(Hex(hHandle), Hex(dwMilliseconds)));
}

extern "C" DWORD WINAPI WaitForMultipleObjects(DWORD nCount, CONST HANDLE* lpHandles, BOOL bWaitAll,
                                               DWORD dwMilliseconds) {
    return ce::api::Enter(
        "WaitForMultipleObjects", DWORD(WAIT_FAILED),
        [&](DWORD& result) -> DWORD {
            return Wait(false, nCount, lpHandles, bWaitAll, dwMilliseconds, &result);
        },
        CE_ARGS(Dec(nCount), Hex(lpHandles), Dec(bWaitAll), Hex(dwMilliseconds)));
}
