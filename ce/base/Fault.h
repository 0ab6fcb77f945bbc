// The fault-injection hook: each API function that can be made to fail asks it
// first. Tests arm it through the test API (testing/CeTest.h). Internal.
#pragma once

#include <windows.h>

namespace ce::fault {

// True (and *error set) when a test asked for this call to fail. One relaxed load
// when no fault is armed.
bool Take(const char* function, DWORD* error);

// The next `count` calls of `function` fail with `error`; a count of 0 disarms it.
void Arm(const char* function, DWORD error, unsigned count);
// Disarms every function.
void Clear();

// The name under which ce::test::EmptyReadNext arms ReadMsgQueue: the next read
// succeeds with 0 bytes and leaves the message queued.
inline constexpr const char* kEmptyRead = "ReadMsgQueue (0 bytes)";

}  // namespace ce::fault
