#include "kernel/Object.h"

#include <algorithm>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace ce {

std::mutex& DispatcherLock() {
    static std::mutex* lock = new std::mutex;  // never destroyed: threads may outlive main
    return *lock;
}

namespace {

// The records of ended threads, for the next new threads. Never destroyed.
struct WaiterPool {
    std::mutex lock;
    std::vector<Waiter*> free;
};

WaiterPool& Pool() {
    static WaiterPool* pool = new WaiterPool;
    return *pool;
}

// Holds the thread's record and hands it back to the pool as the thread ends.
struct WaiterOwner {
    Waiter* waiter = nullptr;
    ~WaiterOwner() {
        if (waiter == nullptr) return;
        WaiterPool& pool = Pool();
        std::lock_guard<std::mutex> guard(pool.lock);
        pool.free.push_back(waiter);
        waiter = nullptr;  // handed on: no longer this thread's
    }
};

}  // namespace

Waiter& Waiter::OfThisThread() {
    thread_local WaiterOwner owner;
    if (owner.waiter == nullptr) {
        WaiterPool& pool = Pool();
        std::lock_guard<std::mutex> guard(pool.lock);
        if (pool.free.empty()) {
            owner.waiter = new Waiter;
        } else {
            owner.waiter = pool.free.back();
            pool.free.pop_back();
        }
    }
    return *owner.waiter;
}

bool Waiter::Sleep(const std::chrono::steady_clock::time_point* deadline) {
    // A wake meant for an earlier wait of this thread may return early: look again.
    while (woken.load(std::memory_order_acquire) == 0) {
        timespec left{};
        if (deadline != nullptr) {
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline -
                                                                           std::chrono::steady_clock::now())
                          .count();
            if (ns <= 0) break;
            left.tv_sec = static_cast<time_t>(ns / 1000000000);
            left.tv_nsec = static_cast<long>(ns % 1000000000);
        }
        ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&woken), FUTEX_WAIT_PRIVATE, 0u,
                  deadline != nullptr ? &left : nullptr, nullptr, 0);
    }
    return woken.load(std::memory_order_acquire) != 0;
}

void Waiter::Wake() {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&woken), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void Waitable::Release(Waiter* waiter, Wakes& wakes) {
    for (std::size_t i = 0; i < waiter->count; ++i) {
        if (waiter->objects[i] == this) {
            waiter->released = i;
            break;
        }
    }
    // Off every list it waits on, so that its wait returns without the lock.
    for (std::size_t i = 0; i < waiter->count; ++i) waiter->objects[i]->RemoveWaiter(waiter);
    Consume();
    waiter->woken.store(1, std::memory_order_release);
    wakes.Add(waiter);
}

void Waitable::WakeWaiters(Wakes& wakes) {
    while (!m_waiters.empty() && IsSignalled()) Release(m_waiters.front(), wakes);
}

std::size_t Waitable::ReleaseWaiters(std::size_t limit, Wakes& wakes) {
    std::size_t released = 0;
    while (released != limit && !m_waiters.empty()) {
        Release(m_waiters.front(), wakes);
        ++released;
    }
    return released;
}

void Waitable::RemoveWaiter(Waiter* waiter) {
    auto it = std::find(m_waiters.begin(), m_waiters.end(), waiter);
    // Erases one entry per call; WaitAny calls once per list slot, which also clears duplicates.
    if (it != m_waiters.end()) m_waiters.erase(it);
}

}  // namespace ce
