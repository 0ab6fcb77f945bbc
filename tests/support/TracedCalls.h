// This test program's own calls, from the trace it keeps in memory
// (ce::test::TracedCalls), read with CallTrace.h.
#pragma once

#include "CallTrace.h"
#include "testing/CeTest.h"

namespace call_trace {

inline std::vector<TraceLine> Traced() { return Lines(ce::test::TracedCalls()); }

inline std::vector<Call> CallsOf(const std::string& function) { return CallsOf(Traced(), function); }

}  // namespace call_trace
