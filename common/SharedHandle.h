#pragma once

#include <windows.h>

#include <boost/shared_ptr.hpp>

// Shared ownership of one kernel handle and the routine that closes it. Copies
// share the handle; the routine runs once, when the last holder lets go, on
// exactly the value given - also a failure value such as NULL or
// INVALID_HANDLE_VALUE, so users compare Get() with the creating call's failure
// value before use. A holder made with no value owns and closes nothing.
class SharedHandle
{
public:
    typedef BOOL(WINAPI* CloseRoutine)(HANDLE);

    SharedHandle()
    {
    }

    SharedHandle(HANDLE handle, CloseRoutine close) : m_handle(handle, Closer(close))
    {
    }

    HANDLE Get() const
    {
        return m_handle.get();
    }

    void Reset()
    {
        m_handle.reset();
    }

private:
    struct Closer
    {
        explicit Closer(CloseRoutine close) : m_close(close)
        {
        }
        void operator()(HANDLE handle) const
        {
            m_close(handle);
        }
        CloseRoutine m_close;
    };

    boost::shared_ptr<void> m_handle;
};
