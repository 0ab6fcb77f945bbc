// Text that came from outside (an environment value, a path, a profile's string) as
// it may be echoed in one line of a message: quotes and backslashes escaped (\" \\),
// every byte outside 0x20..0x7E written \xNN. The result is one line of printable
// ASCII, so an echoed value can neither split a message nor reach a terminal as a
// control sequence. Internal to the CE layer.
#pragma once

#include <string>

namespace ce {

std::string EscapeForLine(const std::string& text);

}  // namespace ce
