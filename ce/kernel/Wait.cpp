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

// The references a sleeping wait holds to its objects: only as many are made and
// let go as the wait has handles, and none by a wait that does not sleep.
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
    std::shared_ptr<Object>& operator[](std::size_t i) { return m_objects[i]; }

private:
    const std::size_t m_count;
    union {
        std::shared_ptr<Object> m_objects[MAXIMUM_WAIT_OBJECTS];
    };
};

// TakeOrRegister's answer when the waiter now waits on every object.
constexpr DWORD kRegistered = static_cast<DWORD>(-2);

// Under the dispatcher lock: the index of the first signalled object, which is
// taken; WAIT_TIMEOUT when none is and `timeout` is 0; else kRegistered, with
// `waiter` on every object's list.
DWORD TakeOrRegister(Waitable* const* objects, std::size_t count, DWORD timeout, Waiter& waiter) {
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
    return kRegistered;
}

// Sleeps a registered waiter until it is released (the index of the object that
// released it) or the deadline passes (WAIT_TIMEOUT).
DWORD SleepRegistered(Waiter& waiter, Waitable* const* objects, std::size_t count,
                      const std::chrono::steady_clock::time_point* deadline) {
    // Released: the releaser has taken it off every list. Timed out: a release may
    // still have come first, under the lock.
    if (!waiter.Sleep(deadline)) {
        std::lock_guard<std::mutex> guard(DispatcherLock());
        if (waiter.released == Waiter::kNone) {
            for (std::size_t i = 0; i < count; ++i) objects[i]->RemoveWaiter(&waiter);
            return WAIT_TIMEOUT;
        }
    }
    return static_cast<DWORD>(waiter.released);
}

}  // namespace

}  // namespace ce

using ce::trace::Dec;
using ce::trace::Hex;

namespace {

// A pseudo-handle is a handle to WaitForSingleObject only: WaitForMultipleObjects
// refuses it, as in Win32. The handles are looked up, and the wait taken or
// registered, under one lock of the handle table (WithObjects), so that an object
// already signalled is taken without a reference being made; a wait that sleeps
// holds one to each of its objects while it sleeps.
DWORD Wait(bool single, DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds,
           DWORD* result) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr || bWaitAll)
        return ERROR_INVALID_PARAMETER;
    const bool timed = dwMilliseconds != 0 && dwMilliseconds != INFINITE;
    std::chrono::steady_clock::time_point deadline;
    if (timed) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    ce::Waiter& waiter = ce::Waiter::OfThisThread();
    std::array<const std::shared_ptr<ce::Object>*, MAXIMUM_WAIT_OBJECTS> objects;
    std::array<ce::Waitable*, MAXIMUM_WAIT_OBJECTS> waitables;
    ce::HeldObjects held(nCount);
    const DWORD index = ce::HandleTable::Instance().WithObjects(
        lpHandles, nCount, [&](const std::shared_ptr<ce::Object>* const* slots) -> DWORD {
            for (DWORD i = 0; i < nCount; ++i) {
                const bool process = single && lpHandles[i] == ce::CurrentProcessPseudoHandle();
                objects[i] = process ? &ce::ProcessObject() : slots[i];
                if (!objects[i] || !(*objects[i])->IsWaitable()) return WAIT_FAILED;
                waitables[i] = static_cast<ce::Waitable*>(objects[i]->get());
            }
            DWORD taken;
            {
                std::lock_guard<std::mutex> guard(ce::DispatcherLock());
                taken = ce::TakeOrRegister(waitables.data(), nCount, dwMilliseconds, waiter);
            }
            if (taken == ce::kRegistered)
                for (DWORD i = 0; i < nCount; ++i) held[i] = *objects[i];
            return taken;
        });
    if (index == WAIT_FAILED) return ERROR_INVALID_HANDLE;
    const DWORD released = index == ce::kRegistered ? ce::SleepRegistered(waiter, waitables.data(), nCount,
                                                                          timed ? &deadline : nullptr)
                                                    : index;
    *result = released == WAIT_TIMEOUT ? WAIT_TIMEOUT : WAIT_OBJECT_0 + released;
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
