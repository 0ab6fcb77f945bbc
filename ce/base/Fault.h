// The fault-injection hook: each API function that can be made to fail asks it
// first (api::Enter), and a function with argument checks of its own may ask
// again once they passed. Tests arm it through the test API (testing/CeTest.h).
// Internal.
#pragma once

#include <windows.h>

#include <atomic>

namespace ce::fault {

// Where in a call an armed fault strikes.
enum class Stage {
    Entry,    // before anything: the call checks and writes nothing
    Checked,  // after the argument checks: the call returns the error having done
              // nothing; ERROR_SUCCESS makes it succeed having done nothing
};

// Arm's count for a fault that stays until Clear.
inline constexpr unsigned kEveryCall = ~0u;

namespace detail {
extern std::atomic<unsigned> g_armed;  // the number of armed faults
bool TakeArmed(const char* function, Stage stage, DWORD* error);
}  // namespace detail

// True (and *error set) when a test asked for this call to fail at this stage.
// One relaxed load, inline, when no fault is armed.
inline bool Take(const char* function, Stage stage, DWORD* error) {
    return detail::g_armed.load(std::memory_order_relaxed) != 0 && detail::TakeArmed(function, stage, error);
}
inline bool Take(const char* function, DWORD* error) { return Take(function, Stage::Entry, error); }

// After `skip` calls that run normally, the next `count` calls of `function` fail
// at `stage` with `error`; a count of 0 disarms it. One fault per function and stage.
void Arm(const char* function, Stage stage, DWORD error, unsigned count, unsigned skip = 0);
// Disarms every function.
void Clear();

}  // namespace ce::fault
