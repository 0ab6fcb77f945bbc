// Kernel objects and the dispatcher that waits on them. Internal to the CE layer.
//
// Every kernel object (event, thread, message-queue end, device file) is an Object
// owned through std::shared_ptr: the handle table holds one reference per open
// handle, a wait or an API call in progress holds another, so an object outlives
// a CloseHandle that races with its use.
//
// Waiting: one dispatcher lock (DispatcherLock) guards the signal state of every
// Waitable and its list of waiters. A waiter registers on each object it waits
// for and sleeps on its own condition variable; whoever changes an object's state
// calls WakeWaiters under the lock, which hands the object to the registered
// waiters in arrival order (FIFO) while the object stays signalled, consuming it
// for each (an auto-reset event is consumed by the one wait it releases). A
// waiter is therefore released by exactly one object, the first that was
// signalled for it; nothing polls.
//
// Rule: never let the last reference of an Object go while holding the
// dispatcher lock (destructors may take it).
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace ce {

enum class ObjectType { Event, Thread, MsgQueue, Device, Process };

const char* ObjectTypeName(ObjectType type);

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

// One thread blocked in a wait. Lives on that thread's stack.
struct Waiter {
    std::condition_variable wake;
    Waitable* const* objects = nullptr;  // the wait list, in the caller's order
    std::size_t count = 0;
    std::size_t released = kNone;  // index of the object that released it
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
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
    // Releases registered waiters, oldest first, while the object stays signalled.
    void WakeWaiters();
    void AddWaiter(Waiter* waiter) { m_waiters.push_back(waiter); }
    void RemoveWaiter(Waiter* waiter);
    // Releases up to `limit` registered waiters regardless of the state (for
    // PulseEvent); returns how many were released.
    std::size_t ReleaseWaiters(std::size_t limit);
    // Registered waiters not yet released.
    std::size_t BlockedWaiters() const;

private:
    void Release(Waiter* waiter);
    std::vector<Waiter*> m_waiters;
};

// Waits until one of `objects` is signalled or `timeout` (ms, INFINITE) passes.
// Returns the index of the object that released the wait (the lowest signalled
// index if several are signalled on entry), or WAIT_TIMEOUT.
// At most MAXIMUM_WAIT_OBJECTS objects; the wait allocates nothing.
DWORD WaitAny(const std::shared_ptr<Waitable>* objects, std::size_t count, DWORD timeout);

}  // namespace ce
