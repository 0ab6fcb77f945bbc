// The one way into the API. Every exported function is a call of Enter (or of
// Infallible, for the few that cannot fail), which owns, in this order:
//   1. the injected fault: a test that armed one for this function gets its error
//      and the body does not run;
//   2. the call of the body, an internal that returns ERROR_SUCCESS or the Win32
//      error and never sets the last error itself;
//   3. on failure, the failure value as the result and the error as the calling
//      thread's last error (on success the last error is left alone);
//   4. one CE_TRACE line with the arguments and the result, " err=" on failure.
// The traced arguments come from a function run after the call (so they can show
// what the call wrote) and only when tracing is on. Internal.
#pragma once

#include "base/Fault.h"
#include "base/Trace.h"

#include <tuple>
#include <type_traits>
#include <utility>

namespace ce::api {

// The result word of a trace line: a pointer as its address, a number as the bits
// of its own width (a LONG of -1 is 0xffffffff).
template <class R>
uint64_t Word(R value) {
    if constexpr (std::is_pointer_v<R>)
        return reinterpret_cast<uintptr_t>(value);
    else if constexpr (std::is_signed_v<R>)
        return static_cast<std::make_unsigned_t<R>>(value);
    else
        return static_cast<uint64_t>(value);
}

template <class R, class Traced>
void Trace(const char* function, R result, bool failed, DWORD error, Traced& traced) {
    if (!trace::Enabled()) return;
    std::apply(
        [&](const auto&... args) { trace::CallWithError(function, Word(result), failed, error, args...); },
        traced());
}

// `body(R& result)` returns ERROR_SUCCESS (result set) or a Win32 error.
template <class R, class Body, class Traced>
R Enter(const char* function, R failure, Body&& body, Traced&& traced) {
    R result = failure;
    DWORD error = ERROR_SUCCESS;
    if (!fault::Take(function, &error)) error = body(result);
    const bool failed = error != ERROR_SUCCESS;
    if (failed) {
        result = failure;
        SetLastError(error);
    }
    Trace(function, result, failed, error, traced);
    return result;
}

// For the few functions that also set the last error when they succeed (CreateMsgQueue:
// ERROR_ALREADY_EXISTS or ERROR_SUCCESS): `body(R& result, DWORD* noted)` sets *noted.
template <class R, class Body, class Traced>
R EnterNotingSuccess(const char* function, R failure, Body&& body, Traced&& traced) {
    DWORD noted = ERROR_SUCCESS;
    R result = Enter(
        function, failure, [&](R& r) { return body(r, &noted); }, traced);
    if (result != failure) SetLastError(noted);
    return result;
}

// For functions whose result is their Win32 error (IP Helper, Power Manager):
// `body()` returns the error, which is also the last error on failure.
template <class Body, class Traced>
DWORD EnterReturningError(const char* function, Body&& body, Traced&& traced) {
    DWORD error = ERROR_SUCCESS;
    if (!fault::Take(function, &error)) error = body();
    if (error != ERROR_SUCCESS) SetLastError(error);
    Trace(function, error, error != ERROR_SUCCESS, error, traced);
    return error;
}

// For functions that cannot fail and take no fault: `body()` returns the result.
template <class Body, class Traced>
auto Infallible(const char* function, Body&& body, Traced&& traced) {
    auto result = body();
    Trace(function, result, false, ERROR_SUCCESS, traced);
    return result;
}

}  // namespace ce::api

// The traced arguments of an Enter call, evaluated after the call.
#define CE_ARGS(...) [&] { return std::make_tuple(__VA_ARGS__); }
