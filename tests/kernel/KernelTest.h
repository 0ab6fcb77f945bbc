// Helpers shared by the kernel conformance tests.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

namespace kerneltest {

// Runs `body` on a new CE thread; its result is the thread's exit code.
inline HANDLE StartThread(std::function<DWORD()> body, DWORD flags = 0, DWORD* id = nullptr) {
    auto* heap = new std::function<DWORD()>(std::move(body));
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* fn = static_cast<std::function<DWORD()>*>(p);
            DWORD code = (*fn)();
            delete fn;
            return code;
        },
        heap, flags, id);
    if (thread == nullptr) delete heap;
    return thread;
}

// Waits for a thread (bounded, so a fault fails the test instead of hanging it)
// and returns its exit code, or 0xFFFFFFFF if it did not end.
inline DWORD JoinThread(HANDLE thread, DWORD timeout = 10000) {
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(thread, timeout) == WAIT_OBJECT_0) GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code;
}

inline HANDLE ManualEvent(bool set = false) { return CreateEventW(nullptr, TRUE, set, nullptr); }
inline HANDLE AutoEvent(bool set = false) { return CreateEventW(nullptr, FALSE, set, nullptr); }

}  // namespace kerneltest
