// Helpers for the radio tests: adapters for the sim device and views of the
// in-memory trace.
#pragma once

#include "testing/SimControl.h"

#include <string>
#include <vector>

namespace radio_testing {

ce::AdapterInfo Wired(const std::string& name);
ce::AdapterInfo Wireless(const std::string& name, DWORD power = 0);

// The adapter names of the OID queries sent so far, in order, as the driver got them.
std::vector<std::u16string> ProbedNames();
// How many searches ran: each opens "UIO1:" once.
size_t Searches();

std::u16string Widen(const std::string& name);
// The Power Manager name of an adapter.
std::u16string PowerName(const std::string& adapter);

}  // namespace radio_testing
