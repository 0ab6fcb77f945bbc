/*
 * Starts threads on top of detached std::thread objects and answers the calls that resume,
 * identify, time and query them. CreateThread puts a shared Thread object in the handle table and
 * then starts an OS thread that enters Run, which passes the suspend gate, calls the routine and
 * publishes its exit code. ResumeThread and GetExitCodeThread find the same object through its
 * handle. The suspend count, exit code and ended flag are read and changed under the dispatcher
 * lock, so the caller's side and the running thread agree on them.
 */
#include "kernel/Thread.h"

#include "base/ThreadNumber.h"
#include "base/Api.h"
#include "kernel/HandleTable.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace ce {

void Thread::Run(LPTHREAD_START_ROUTINE start, LPVOID parameter) {
    AdoptThreadNumber(m_id);
    {
        // This block ends before the routine is called, because the lock is not recursive and the
        // routine may itself make calls that take it. The predicate is tested before sleeping, so
        // a Resume that ran before this thread got here is not lost.
        std::unique_lock<std::mutex> lock(DispatcherLock());
        m_gate.wait(lock, [this] { return m_suspendCount == 0; });
    }
    // An exception that leaves the routine ends the process, as an unhandled
    // exception ends a CE process; catching it first unwinds the thread's stack, so
    // the routine's scoped clean-up runs before std::terminate reports it.
    DWORD code = 0;
    try {
        code = start(parameter);
    } catch (...) {
        std::terminate();
    }
    Wakes wakes;
    std::lock_guard<std::mutex> guard(DispatcherLock());
    // Exit code and ended flag change under one hold of the lock, so a waiter released by this
    // thread's end reads the final code, not STILL_ACTIVE.
    m_exitCode = code;
    m_ended = true;
    // Thread does not override Consume, so it stays signalled and this releases every registered
    // waiter, not just the first.
    WakeWaiters(wakes);
}

DWORD Thread::Resume() {
    std::lock_guard<std::mutex> guard(DispatcherLock());
    DWORD previous = m_suspendCount;
    // The count stops at zero instead of wrapping. For a thread created suspended, the first call
    // returns 1 and opens the gate; a second returns 0 and changes nothing.
    if (m_suspendCount > 0 && --m_suspendCount == 0) m_gate.notify_all();
    return previous;
}

DWORD Thread::ExitCode() const {
    std::lock_guard<std::mutex> guard(DispatcherLock());
    return m_exitCode;
}

}  // namespace ce

using ce::trace::Dec;
using ce::trace::Hex;

namespace {

DWORD StartThread(LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags, LPDWORD threadId,
                  HANDLE* handle) {
    if (start == nullptr || (flags & ~DWORD(CREATE_SUSPENDED)) != 0) return ERROR_INVALID_PARAMETER;
    auto thread = std::make_shared<ce::Thread>(ce::NewThreadNumber(), flags == CREATE_SUSPENDED);
    ce::HandleTable& table = ce::HandleTable::Instance();
    *handle = table.Insert(thread);
    if (*handle == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    // Stored before the thread starts, so the routine can already read its id through this
    // pointer.
    if (threadId != nullptr) *threadId = thread->Id();
    try {
        // The lambda's own reference keeps the object alive if the handle is closed early. It is
        // dropped after Run has returned and so released the dispatcher lock.
        std::thread([thread, start, parameter] { thread->Run(start, parameter); }).detach();
    } catch (const std::system_error&) {
        table.Remove(*handle);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ERROR_SUCCESS;
}

}  // namespace

// dwStackSize is ignored (the default stack), as CE does without
// STACK_SIZE_PARAM_IS_A_RESERVATION; flags other than CREATE_SUSPENDED are refused.
extern "C" HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, DWORD dwStackSize,
                                      LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                      DWORD dwCreationFlags, LPDWORD lpThreadId) {
    return ce::api::Enter(
        "CreateThread", HANDLE(nullptr),
        [&](HANDLE& result) -> DWORD {
            return StartThread(lpStartAddress, lpParameter, dwCreationFlags, lpThreadId, &result);
        },
        CE_ARGS(Hex(lpThreadAttributes), Dec(dwStackSize), Hex(reinterpret_cast<const void*>(lpStartAddress)),
                Hex(lpParameter), Hex(dwCreationFlags), Hex(lpThreadId)));
}

extern "C" DWORD WINAPI ResumeThread(HANDLE hThread) {
    return ce::api::Enter(
        "ResumeThread", DWORD(0xFFFFFFFF),
        [&](DWORD& result) -> DWORD {
            auto thread = ce::LookUp<ce::Thread>(hThread);
            if (!thread) return ERROR_INVALID_HANDLE;
            result = thread->Resume();
            return ERROR_SUCCESS;
        },
        CE_ARGS(Hex(hThread)));
}

extern "C" BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    return ce::api::Enter(
        "GetExitCodeThread", FALSE,
        [&](BOOL& result) -> DWORD {
            auto thread = ce::LookUp<ce::Thread>(hThread);
            if (!thread) return ERROR_INVALID_HANDLE;
            // The handle is checked first: a bad handle with a null pointer gives
            // ERROR_INVALID_HANDLE.
            if (lpExitCode == nullptr) return ERROR_INVALID_PARAMETER;
            *lpExitCode = thread->ExitCode();
            result = TRUE;
            return ERROR_SUCCESS;
        },
        CE_ARGS(Hex(hThread), Hex(lpExitCode)));
}

extern "C" DWORD WINAPI GetCurrentThreadId(void) {
    return ce::api::Infallible(
        "GetCurrentThreadId", [] { return ce::CurrentThreadNumber(); }, CE_ARGS());
}

extern "C" HANDLE WINAPI GetCurrentProcess(void) {
    return ce::api::Infallible(
        "GetCurrentProcess", [] { return ce::CurrentProcessPseudoHandle(); }, CE_ARGS());
}

extern "C" DWORD WINAPI GetCurrentProcessId(void) {
    return ce::api::Infallible(
        "GetCurrentProcessId", [] { return static_cast<DWORD>(getpid()); }, CE_ARGS());
}

// Traced as it starts: a Sleep(INFINITE) never returns.
extern "C" void WINAPI Sleep(DWORD dwMilliseconds) {
    ce::api::Infallible(
        "Sleep", [] { return 0; }, CE_ARGS(Dec(dwMilliseconds)));
    if (dwMilliseconds == INFINITE) {
        // pause returns after a signal handler has run, hence the loop.
        for (;;) pause();
    }
    if (dwMilliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

// Milliseconds since the system started (CLOCK_MONOTONIC), wrapping at 2^32.
extern "C" DWORD WINAPI GetTickCount(void) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Computed in 64 bits and then cut to 32: an uptime of 4294967.300 s is 4294967300 ms and
    // yields 4.
    DWORD ticks = static_cast<DWORD>(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
    return ce::api::Infallible(
        "GetTickCount", [&] { return ticks; }, CE_ARGS());
}
