#include "kernel/Thread.h"

#include "base/Fault.h"
#include "base/ThreadNumber.h"
#include "base/Trace.h"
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
    std::lock_guard<std::mutex> guard(DispatcherLock());
    m_exitCode = code;
    m_ended = true;
    WakeWaiters();
}

DWORD Thread::Resume() {
    std::lock_guard<std::mutex> guard(DispatcherLock());
    DWORD previous = m_suspendCount;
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

HANDLE CreateThreadImpl(LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                        LPDWORD threadId) {
    DWORD e;
    if (ce::fault::Take("CreateThread", &e)) {
        SetLastError(e);
        return nullptr;
    }
    if (start == nullptr || (flags & ~DWORD(CREATE_SUSPENDED)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<ce::Thread>(ce::NewThreadNumber(), flags == CREATE_SUSPENDED);
    ce::HandleTable& table = ce::HandleTable::Instance();
    HANDLE handle = table.Insert(thread);
    if (handle == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId != nullptr) *threadId = thread->Id();
    try {
        std::thread([thread, start, parameter] { thread->Run(start, parameter); }).detach();
    } catch (const std::system_error&) {
        table.Remove(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return handle;
}

}  // namespace

// dwStackSize is ignored (the default stack), as CE does without
// STACK_SIZE_PARAM_IS_A_RESERVATION; flags other than CREATE_SUSPENDED are refused.
extern "C" HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, DWORD dwStackSize,
                                      LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                      DWORD dwCreationFlags, LPDWORD lpThreadId) {
    HANDLE result = CreateThreadImpl(lpStartAddress, lpParameter, dwCreationFlags, lpThreadId);
    CE_TRACE_CALL("CreateThread", ce::trace::Raw(result), result == nullptr, Hex(lpThreadAttributes),
                  Dec(dwStackSize), Hex(reinterpret_cast<const void*>(lpStartAddress)),
                  Hex(lpParameter), Hex(dwCreationFlags), Hex(lpThreadId));
    return result;
}

extern "C" DWORD WINAPI ResumeThread(HANDLE hThread) {
    DWORD result = 0xFFFFFFFF;
    DWORD e;
    if (ce::fault::Take("ResumeThread", &e)) {
        SetLastError(e);
    } else if (auto thread = ce::LookUp<ce::Thread>(hThread, ce::ObjectType::Thread)) {
        result = thread->Resume();
    }
    CE_TRACE_CALL("ResumeThread", result, result == 0xFFFFFFFF, Hex(hThread));
    return result;
}

extern "C" BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    BOOL result = FALSE;
    DWORD e;
    if (ce::fault::Take("GetExitCodeThread", &e)) {
        SetLastError(e);
    } else if (auto thread = ce::LookUp<ce::Thread>(hThread, ce::ObjectType::Thread)) {
        if (lpExitCode == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
        } else {
            *lpExitCode = thread->ExitCode();
            result = TRUE;
        }
    }
    CE_TRACE_CALL("GetExitCodeThread", result, !result, Hex(hThread), Hex(lpExitCode));
    return result;
}

extern "C" DWORD WINAPI GetCurrentThreadId(void) {
    DWORD result = ce::CurrentThreadNumber();
    CE_TRACE_CALL("GetCurrentThreadId", result, false, );
    return result;
}

extern "C" HANDLE WINAPI GetCurrentProcess(void) {
    HANDLE result = ce::CurrentProcessPseudoHandle();
    CE_TRACE_CALL("GetCurrentProcess", ce::trace::Raw(result), false, );
    return result;
}

extern "C" DWORD WINAPI GetCurrentProcessId(void) {
    DWORD result = static_cast<DWORD>(getpid());
    CE_TRACE_CALL("GetCurrentProcessId", result, false, );
    return result;
}

extern "C" void WINAPI Sleep(DWORD dwMilliseconds) {
    CE_TRACE_CALL("Sleep", 0, false, Dec(dwMilliseconds));
    if (dwMilliseconds == INFINITE) {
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
    DWORD result = static_cast<DWORD>(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
    CE_TRACE_CALL("GetTickCount", result, false, );
    return result;
}
