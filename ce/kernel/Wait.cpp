#include "base/Fault.h"
#include "base/Trace.h"
#include "kernel/HandleTable.h"
#include "kernel/Object.h"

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

std::shared_ptr<Waitable> WaitableFor(HANDLE handle) {
    if (handle == CurrentProcessPseudoHandle()) {
        static auto* process = new std::shared_ptr<Waitable>(std::make_shared<Process>());
        return *process;
    }
    std::shared_ptr<Object> object = HandleTable::Instance().Get(handle);
    if (!object || !object->IsWaitable()) return nullptr;
    return std::static_pointer_cast<Waitable>(object);
}

}  // namespace

DWORD WaitAny(const std::vector<std::shared_ptr<Waitable>>& objects, DWORD timeout) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    std::vector<Waitable*> list;
    list.reserve(objects.size());
    for (const auto& object : objects) list.push_back(object.get());

    std::unique_lock<std::mutex> lock(DispatcherLock());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i]->IsSignalled()) {
            list[i]->Consume();
            return static_cast<DWORD>(i);
        }
    }
    if (timeout == 0) return WAIT_TIMEOUT;

    Waiter waiter;
    waiter.objects = list.data();
    waiter.count = list.size();
    for (Waitable* object : list) object->AddWaiter(&waiter);
    auto released = [&waiter] { return waiter.released != Waiter::kNone; };
    if (timeout == INFINITE)
        waiter.wake.wait(lock, released);
    else
        waiter.wake.wait_until(lock, deadline, released);
    for (Waitable* object : list) object->RemoveWaiter(&waiter);
    return released() ? static_cast<DWORD>(waiter.released) : WAIT_TIMEOUT;
}

}  // namespace ce

using ce::trace::Dec;
using ce::trace::Hex;

namespace {

DWORD WaitImpl(const char* function, DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
               DWORD dwMilliseconds) {
    DWORD e;
    if (ce::fault::Take(function, &e)) {
        SetLastError(e);
        return WAIT_FAILED;
    }
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr || bWaitAll) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<ce::Waitable>> objects;
    objects.reserve(nCount);
    for (DWORD i = 0; i < nCount; ++i) {
        objects.push_back(ce::WaitableFor(lpHandles[i]));
        if (!objects.back()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    DWORD result = ce::WaitAny(objects, dwMilliseconds);
    return result == WAIT_TIMEOUT ? WAIT_TIMEOUT : WAIT_OBJECT_0 + result;
}

}  // namespace

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    DWORD result = WaitImpl("WaitForSingleObject", 1, &hHandle, FALSE, dwMilliseconds);
    CE_TRACE_CALL("WaitForSingleObject", result, result == WAIT_FAILED, Hex(hHandle),
                  Hex(dwMilliseconds));
    return result;
}

extern "C" DWORD WINAPI WaitForMultipleObjects(DWORD nCount, CONST HANDLE* lpHandles, BOOL bWaitAll,
                                               DWORD dwMilliseconds) {
    DWORD result = WaitImpl("WaitForMultipleObjects", nCount, lpHandles, bWaitAll, dwMilliseconds);
    CE_TRACE_CALL("WaitForMultipleObjects", result, result == WAIT_FAILED, Dec(nCount),
                  Hex(lpHandles), Dec(bWaitAll), Hex(dwMilliseconds));
    return result;
}
