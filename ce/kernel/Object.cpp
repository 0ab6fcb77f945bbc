/*
 * Hands signalled objects to blocked threads. A release records in the waiter the index of the
 * object, consumes the signal and notifies; the woken thread then takes itself off the lists. The
 * state touched here is guarded by the dispatcher lock, which callers already hold.
 */
#include "kernel/Object.h"

#include <algorithm>

namespace ce {

const char* ObjectTypeName(ObjectType type) {
    switch (type) {
    case ObjectType::Event: return "event";
    case ObjectType::Thread: return "thread";
    case ObjectType::MsgQueue: return "msgqueue";
    case ObjectType::Device: return "device";
    case ObjectType::Process: return "process";
    }
    return "?";
}

std::mutex& DispatcherLock() {
    static std::mutex* lock = new std::mutex;  // never destroyed: threads may outlive main
    return *lock;
}

void Waitable::Release(Waiter* waiter) {
    for (std::size_t i = 0; i < waiter->count; ++i) {
        // An object listed twice in one wait reports its lowest index, as the search stops at the
        // first match.
        if (waiter->objects[i] == this) {
            waiter->released = i;
            break;
        }
    }
    Consume();
    waiter->wake.notify_one();
}

void Waitable::WakeWaiters() {
    // A released waiter stays listed until it wakes and unregisters itself.
    for (Waiter* waiter : m_waiters) {
        // Tested again before each waiter because Consume, called by Release, may have cleared the
        // signal.
        if (!IsSignalled()) break;
        if (waiter->released == Waiter::kNone) Release(waiter);
    }
}

std::size_t Waitable::ReleaseWaiters(std::size_t limit) {
    std::size_t released = 0;
    for (Waiter* waiter : m_waiters) {
        if (released == limit) break;
        if (waiter->released != Waiter::kNone) continue;
        Release(waiter);
        ++released;
    }
    return released;
}

std::size_t Waitable::BlockedWaiters() const {
    std::size_t count = 0;
    for (const Waiter* waiter : m_waiters)
        if (waiter->released == Waiter::kNone) ++count;
    return count;
}

void Waitable::RemoveWaiter(Waiter* waiter) {
    auto it = std::find(m_waiters.begin(), m_waiters.end(), waiter);
    // Erases one entry per call; WaitAny calls once per list slot, which also clears duplicates.
    if (it != m_waiters.end()) m_waiters.erase(it);
}

}  // namespace ce
