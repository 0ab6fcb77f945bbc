// CE_TRACE: one line per API call (written by the entry helper, base/Api.h),
// "[T<thread>] Name(arg, ...) = result" and, when the call failed, " err=0x<error>". Codes, flags and handles
// print as 0x and eight hex digits (sixteen for 64-bit pointers), strings quoted. A driver may add what it
// decoded of the call's buffers as " key=value" fields after those (DeviceIoControl of an NDISUIO OID query:
// " oid=0x<oid> adapter=\"<name>\"").
//
//   CE_TRACE=1     lines go to stderr
//   CE_TRACE=FILE  lines are appended to FILE
//
// FILE must be a regular file (made if missing) or a terminal; it is opened
// without blocking, so a FIFO is refused rather than waited on. One that cannot
// be used ends the process with one line on stderr and exit code 1, at the first
// traced call (the C run time's start-up makes that call before anything else).
// A write that fails later (a full disk, a file size limit) is reported once on
// stderr, "CE_TRACE: FILE: cannot write: REASON; tracing stops here", and no
// line is written after it: the trace ends at the gap, it never has one inside.
//
// Tests of the layer also read the lines in memory (testing/CeTest.h): a capture,
// once installed, is given every line whatever CE_TRACE says.
//
// Off, a call costs the two loads in Enabled(), inline. Safe during static initialisation.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace ce::trace {

// Given each line, without its newline, after the call; from any thread at once.
using Capture = void (*)(const std::string& line);

namespace detail {
// 0: not yet known, 1: off, 2: on. Read relaxed: the sink it stands for is made
// (under the function-local static's own guard) before the state is published.
extern std::atomic<int> g_state;
extern std::atomic<Capture> g_capture;
bool EnabledSlow();  // reads CE_TRACE and opens its file, once
}  // namespace detail

// The file's state and the capture apart, so that neither can hide the other.
inline bool Enabled() {
    if (detail::g_capture.load(std::memory_order_relaxed) != nullptr) return true;
    const int state = detail::g_state.load(std::memory_order_relaxed);
    return state == 2 || (state == 0 && detail::EnabledSlow());
}

// Installs the capture for the rest of the process (only test programs do).
void SetCapture(Capture capture);

// Argument formatters. Hex for codes, flags, handles and pointers; Dec for
// counts and sizes; Str for UTF-16 or 8-bit text (NULL prints as NULL).
struct Hex {
    explicit Hex(uint64_t v) : value(v) {}
    explicit Hex(const void* p) : value(reinterpret_cast<uintptr_t>(p)) {}
    uint64_t value;
};
struct Dec {
    explicit Dec(int64_t v) : value(v) {}
    int64_t value;
};
struct Str {
    explicit Str(LPCWSTR s) : wide(s), narrow(nullptr) {}
    explicit Str(const char* s) : wide(nullptr), narrow(s) {}
    LPCWSTR wide;
    const char* narrow;
};

// 8-bit text the argument list owns (a temporary's text would not outlive it).
struct OwnedStr {
    explicit OwnedStr(std::string s) : text(std::move(s)) {}
    std::string text;
};

void Append(std::string& line, const Hex& a);
void Append(std::string& line, const Dec& a);
void Append(std::string& line, const Str& a);
inline void Append(std::string& line, const OwnedStr& a) { Append(line, Str(a.text.c_str())); }
// Ends the line with " = <result>" (hex), if failed " err=<error>", and the
// thread's pending fields.
void Emit(std::string& line, uint64_t result, bool failed, DWORD error);

std::string Begin(const char* function);

// The calling thread's fields for its next line, which is the one of the API call
// that reached the driver, so a driver adds them after any API call of its own.
// Only while Enabled().
std::string& PendingFields();
template <class Arg>
void Field(const char* key, const Arg& value) {
    std::string& fields = PendingFields();
    fields += ' ';
    fields += key;
    fields += '=';
    Append(fields, value);
}

template <class... Args>
void CallWithError(const char* function, uint64_t result, bool failed, DWORD error, const Args&... args) {
    std::string line = Begin(function);
    bool first = true;
    ((line += first ? "" : ", ", first = false, Append(line, args)), ...);
    line += ")";
    Emit(line, result, failed, error);
}

}  // namespace ce::trace
