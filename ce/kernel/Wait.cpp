#include "base/Api.h"
#include "kernel/HandleTable.h"
#include "kernel/Object.h"

#include <array>
#include <chrono>

namespace ce {
namespace {

// The object behind GetCurrentProcess(): waitable, signalled only when the
// process ends, so a wait on it times out.
class Process final : public Waitable {
public:
    Process() : Waitable(ObjectType::Process) {}
    bool IsSignalled() const override { return false; }
};

// A pseudo-handle is a handle to WaitForSingleObject only: WaitForMultipleObjects
// refuses it, as in Win32.
std::shared_ptr<Waitable> WaitableFor(HANDLE handle, bool pseudoHandles) {
    if (handle == CurrentProcessPseudoHandle()) {
        if (!pseudoHandles) return nullptr;
        static auto* process = new std::shared_ptr<Waitable>(std::make_shared<Process>());
        return *process;
    }
    std::shared_ptr<Object> object = HandleTable::Instance().Get(handle);
    if (!object || !object->IsWaitable()) return nullptr;
    return std::static_pointer_cast<Waitable>(object);
}

}  // namespace

DWORD WaitAny(const std::shared_ptr<Waitable>* objects, std::size_t count, DWORD timeout) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    std::array<Waitable*, MAXIMUM_WAIT_OBJECTS> list;
    for (std::size_t i = 0; i < count; ++i) list[i] = objects[i].get();

    Waiter& waiter = Waiter::OfThisThread();
    {
        std::lock_guard<std::mutex> guard(DispatcherLock());
        for (std::size_t i = 0; i < count; ++i) {
            if (list[i]->IsSignalled()) {
                list[i]->Consume();
                return static_cast<DWORD>(i);
            }
        }
        if (timeout == 0) return WAIT_TIMEOUT;
        waiter.objects = list.data();
        waiter.count = count;
        waiter.released = Waiter::kNone;
        waiter.woken.store(0, std::memory_order_relaxed);
        for (std::size_t i = 0; i < count; ++i) list[i]->AddWaiter(&waiter);
    }
    // Released: the releaser has taken it off every list. Timed out: a release may
    // still have come first, under the lock.
    if (!waiter.Sleep(timeout == INFINITE ? nullptr : &deadline)) {
        std::lock_guard<std::mutex> guard(DispatcherLock());
        if (waiter.released == Waiter::kNone) {
            for (std::size_t i = 0; i < count; ++i) list[i]->RemoveWaiter(&waiter);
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
    std::array<std::shared_ptr<ce::Waitable>, MAXIMUM_WAIT_OBJECTS> objects;
    for (DWORD i = 0; i < nCount; ++i) {
        objects[i] = ce::WaitableFor(lpHandles[i], single);
        if (!objects[i]) return ERROR_INVALID_HANDLE;
    }
    DWORD index = ce::WaitAny(objects.data(), nCount, dwMilliseconds);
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
