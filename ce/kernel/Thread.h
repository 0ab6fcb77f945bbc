// Threads. Internal to the CE layer.
//
// A Thread object is shared by its handle and by the running thread itself, which
// marks it ended (exit code, signalled) under the dispatcher lock as its routine
// returns. The OS thread is detached: closing the handle neither stops nor waits
// for it, and a thread still running at exit is harmless (the kernel's globals
// are never destroyed). A thread made with CREATE_SUSPENDED waits at a gate until
// ResumeThread brings its suspend count to zero.
#pragma once

#include "base/ThreadNumber.h"
#include "kernel/Object.h"

namespace ce {

class Thread final : public Waitable {
public:
    static constexpr ObjectType kType = ObjectType::Thread;
    Thread(DWORD id, bool suspended) : Waitable(kType), m_id(id), m_suspendCount(suspended ? 1 : 0) {}

    DWORD Id() const { return m_id; }
    // Runs on the new thread: waits for the gate, calls the routine, marks the end.
    void Run(LPTHREAD_START_ROUTINE start, LPVOID parameter);
    // Returns the previous suspend count.
    DWORD Resume();
    DWORD ExitCode() const;

    bool IsSignalled() const override { return m_ended; }

private:
    const DWORD m_id;
    DWORD m_suspendCount;
    bool m_ended = false;
    DWORD m_exitCode = STILL_ACTIVE;
    std::condition_variable m_gate;
};

}  // namespace ce
