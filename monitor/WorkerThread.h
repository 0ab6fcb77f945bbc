#pragma once

#include <windows.h>

#include <memory>
#include <new>

#include "SharedHandle.h"

// The callable travels to the new thread in a heap holder. Until CreateThread has
// succeeded the holder belongs to CreateWorkerThread; from then on to the thread,
// which deletes it after the call.
class CThreadEntryBase
{
public:
    virtual ~CThreadEntryBase()
    {
    }

    virtual void Invoke() = 0;
};

template <class F>
class CThreadEntry : public CThreadEntryBase
{
public:
    explicit CThreadEntry(const F& function) : m_function(function)
    {
    }

    virtual void Invoke()
    {
        m_function();
    }

private:
    CThreadEntry(const CThreadEntry&);
    CThreadEntry& operator=(const CThreadEntry&);

    F m_function;
};

inline DWORD WINAPI WorkerThreadProc(LPVOID parameter)
{
    // An error that leaves Invoke passes through uncaught; the holder is deleted
    // on its way out of the thread.
    std::unique_ptr<CThreadEntryBase> entry(static_cast<CThreadEntryBase*>(parameter));
    entry->Invoke();
    entry.reset();
    return 0;
}

// Starts a thread that calls a copy of `function` once and ends with exit code 0.
// Returns its handle, which the caller must close, or NULL when no thread runs.
template <class F>
HANDLE CreateWorkerThread(const F& function)
{
    DWORD threadId = 0;
    // Without a holder no thread may start: report it as CreateThread would.
    std::unique_ptr<CThreadEntryBase> entry(new (std::nothrow) CThreadEntry<F>(function));
    if (!entry)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }

    HANDLE thread = CreateThread(NULL, 0, WorkerThreadProc, entry.get(), 0, &threadId);
    if (thread != NULL)
        entry.release();
    return thread;
}

// One worker thread and its handle. Destroying it closes the handle only: the
// thread is neither stopped nor waited for.
class CWorkerThread
{
public:
    template <class F>
    explicit CWorkerThread(const F& function) : m_handle(CreateWorkerThread(function), CloseHandle)
    {
    }

    // True when the thread has ended within `timeout` ms; false on a time-out or
    // when there is no thread (the wait on a NULL handle fails).
    bool Wait(DWORD timeout) const
    {
        return WaitForSingleObject(m_handle.Get(), timeout) == WAIT_OBJECT_0;
    }

private:
    CWorkerThread(const CWorkerThread&);
    CWorkerThread& operator=(const CWorkerThread&);

    SharedHandle m_handle;
};
