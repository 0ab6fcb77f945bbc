// Kernel objects and the dispatcher that waits on them. Internal to the CE layer.
//
// Every kernel object (event, thread, message-queue end, device file) is an Object
// owned through std::shared_ptr: the handle table holds one reference per open
// handle, a wait or an API call in progress holds another, so an object outlives
// a CloseHandle that races with its use.
//
// Waiting: one dispatcher lock (DispatcherLock) guards the signal state of every
// Waitable and its list of waiters. A waiter registers on each object it waits
// for and sleeps on its thread's own waiter record (a futex word); whoever changes
// an object's state calls WakeWaiters under the lock, which hands the object to the
// registered waiters in arrival order (FIFO) while the object stays signalled,
// consuming it for each (an auto-reset event is consumed by the one wait it
// releases) and taking each released waiter off every list it was on. A waiter is
// therefore released by exactly one object, the first that was signalled for it;
// nothing polls. The released threads are woken only after the waker has let go
// of the lock (Wakes), so a woken thread never blocks on the lock its waker still
// holds; a woken waiter returns without taking the lock again.
//
// Rule: never let the last reference of an Object go while holding the
// dispatcher lock (destructors may take it).
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ce {

enum class ObjectType { Event, Thread, MsgQueue, Device, Process };

class Object {
public:
    explicit Object(ObjectType type) : m_type(type) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    ObjectType Type() const { return m_type; }
    virtual bool IsWaitable() const { return false; }
    // Its handle was closed. Runs once, outside every kernel lock; the object may
    // live on while a wait or a call still holds it.
    virtual void OnHandleClosed() {}

private:
    const ObjectType m_type;
};

// The one lock that guards signal states and waiter lists. Never destroyed.
std::mutex& DispatcherLock();

class Waitable;

// A thread's record for its waits: one per thread, made on its first wait and
// never freed (a thread that ends hands it to the next new thread), so a wake
// that reaches it after its wait has returned finds live memory and only makes
// the next wait look once more.
struct Waiter {
    std::atomic<uint32_t> woken{0};      // the futex word: 1 once released
    Waitable* const* objects = nullptr;  // the wait list, in the caller's order
    std::size_t count = 0;
    std::size_t released = kNone;  // index of the object that released it
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // The calling thread's record.
    static Waiter& OfThisThread();
    // Sleeps until released or `deadline` (nullptr: none); true when released.
    bool Sleep(const std::chrono::steady_clock::time_point* deadline);
    void Wake();
};

// The waiters released while the dispatcher lock is held, woken once it is let go:
// declare it before the lock's guard, so that it wakes them after the guard
// unlocks. (Past its capacity a waiter is woken at once, under the lock.)
class Wakes {
public:
    Wakes() = default;
    Wakes(const Wakes&) = delete;
    Wakes& operator=(const Wakes&) = delete;
    ~Wakes() {
        for (std::size_t i = 0; i < m_count; ++i) m_waiters[i]->Wake();
    }
    void Add(Waiter* waiter) {
        if (m_count == kCapacity)
            waiter->Wake();
        else
            m_waiters[m_count++] = waiter;
    }

private:
    static constexpr std::size_t kCapacity = 16;
    Waiter* m_waiters[kCapacity];
    std::size_t m_count = 0;
};

class Waitable : public Object {
public:
    using Object::Object;
    bool IsWaitable() const override { return true; }

    // The following run with the dispatcher lock held.
    virtual bool IsSignalled() const = 0;
    // A wait was released by this object: take what the wait takes (an
    // auto-reset event resets; a level-signalled object keeps its state).
    virtual void Consume() {}
    // Releases registered waiters, oldest first, while the object stays signalled;
    // `wakes` wakes them once the lock is let go.
    void WakeWaiters(Wakes& wakes);
    void AddWaiter(Waiter* waiter) { m_waiters.push_back(waiter); }
    void RemoveWaiter(Waiter* waiter);
    // Releases up to `limit` registered waiters regardless of the state (for
    // PulseEvent); returns how many were released.
    std::size_t ReleaseWaiters(std::size_t limit, Wakes& wakes);
    // Registered waiters, none of them released yet (a released one is unlisted).
    std::size_t BlockedWaiters() const { return m_waiters.size(); }

private:
    void Release(Waiter* waiter, Wakes& wakes);
    std::vector<Waiter*> m_waiters;
};

}  // namespace ce
