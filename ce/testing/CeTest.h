// Test-only controls of the CE layer. Not part of the CE API: programs never
// include this; tests and tools of the layer do.
#pragma once

#include <windows.h>

#include <cstddef>

namespace ce::test {

// Makes the next `count` calls of the named API function (e.g. "CreateThread",
// "CreateEventW", "CreateMsgQueue", "CreateFileW", "PostMessageW") fail with
// `error`, without doing anything else. Thread-safe.
void FailNext(const char* function, DWORD error, unsigned count = 1);
// Makes the next `count` valid ReadMsgQueue calls on a read end succeed having read
// nothing: 0 bytes, flags 0, the buffer untouched and any waiting message left
// queued, at once. (This layer never queues an empty message; a reader must still
// cope with a read of 0 bytes.) Forgotten by ClearFaults. Thread-safe.
void EmptyReadNext(unsigned count = 1);
// Forgets every pending failure.
void ClearFaults();

// Number of live kernel handles (all kinds) in the handle table.
std::size_t LiveHandleCount();

// Number of threads blocked in WaitForSingleObject/WaitForMultipleObjects on the
// object behind `handle` and not yet released; 0 for an invalid or unwaitable one.
std::size_t BlockedWaiterCount(HANDLE handle);
// Sleeps in steps of 1 ms until BlockedWaiterCount(handle) reaches `count`; false
// if that did not happen within `timeoutMs`. Lets a test signal only once its
// waiters are really waiting.
bool WaitForBlockedWaiters(HANDLE handle, std::size_t count, DWORD timeoutMs = 10000);

}  // namespace ce::test
