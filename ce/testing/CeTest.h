// Test-only controls of the CE layer. Not part of the CE API: programs never
// include this; tests and tools of the layer do.
//
// Which hook for which job:
//  - A call that fails: FailNext, below, for every function (the entry path's
//    fault hook, base/Fault.h). AtEntry fails the call before it looks at its
//    arguments; AfterArgumentChecks lets a call with bad arguments fail as it
//    would and gives a good one the armed result having done nothing, which with
//    ERROR_SUCCESS is a success that did nothing.
//  - What the simulated hardware is and answers (adapters, power states, an
//    adapter's SSID query, a reported power state no real device reports):
//    testing/SimControl.h. These are the device's state, kept until sim::Reset,
//    not a failure of a call.
//  - Which API calls a piece of the program made, with exact arguments in order:
//    the layer's call trace, one line per call (base/Trace.h). A test program
//    that links this API has every line in memory from its start (TracedCalls,
//    below), whatever CE_TRACE says; a test that runs another program reads that
//    program's CE_TRACE=FILE. Either way tests/support/CallTrace.h parses and
//    matches the lines. What a call's arguments do not show, its driver adds
//    to the call's line as fields (an NDISUIO OID query's OID and adapter name;
//    a notification request's queue and types).
//  - Which window messages reached a window procedure, and how (sent, posted, or
//    called by the window manager itself: WM_CREATE, WM_INITDIALOG, focus
//    changes): user/MessageLog.h. A message is not an API call and most of them
//    pass no entry point, so the trace cannot show them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ce::test {

// Where an armed fault strikes a call.
enum class FaultStage {
    // Before anything: the call checks and writes nothing, returns its failure
    // value and leaves `error` as the last error.
    AtEntry,
    // Once the function's own argument checks have passed: the call returns
    // `error` having done nothing. Taken by GetAdaptersInfo (ERROR_SUCCESS: no
    // record written), GetDevicePower (ERROR_SUCCESS: no state written),
    // SetDevicePower (nothing changed) and ReadMsgQueue (nothing taken from the
    // queue, at once; ERROR_SUCCESS: 0 bytes read, flags 0, the buffer untouched:
    // this layer never queues an empty message, but a reader must still cope with
    // a read of 0 bytes).
    AfterArgumentChecks,
};

// FailNext's count for a fault that stays until ClearFaults.
inline constexpr unsigned kEveryCall = ~0u;

// After `skip` calls that run normally, makes the next `count` calls of the named
// API function (e.g. "CreateThread", "CreateEventW", "CreateMsgQueue",
// "CreateFileW", "PostMessageW") fail at `stage` with `error`. One fault per
// function and stage: arming again replaces it. Thread-safe.
void FailNext(const char* function, DWORD error, unsigned count = 1, FaultStage stage = FaultStage::AtEntry,
              unsigned skip = 0);
// Forgets every pending failure.
void ClearFaults();

// How many trace lines TracedCalls keeps unless a test asks for more.
inline constexpr std::size_t kTracedCallsKept = 4096;
// The latest trace lines of this process, oldest first, each as CE_TRACE writes
// it without the newline: the last kTracedCallsKept, or as many as KeepTracedCalls
// asked for (sim::Reset puts the default back and forgets them all).
std::vector<std::string> TracedCalls();
// 0 keeps none and stops the capture, so that a call costs what it costs with
// CE_TRACE off (a benchmark's measured calls); any other count starts it again.
void KeepTracedCalls(std::size_t count);
void ClearTracedCalls();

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
