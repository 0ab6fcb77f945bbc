// Reading the small text files of sysfs and procfs below a root that may be a test's
// fixture tree or a fuzzer's: whatever sits there, a read neither blocks (a FIFO),
// nor follows a link at the path's end, nor takes more than a page (/dev/zero, a
// file of any size). Only a regular file is read.
#pragma once

#include "base/Fd.h"

#include <cstddef>
#include <functional>
#include <string>

namespace ce::linuxdev {

// The most a sysfs attribute holds: the kernel's own limit, one page.
constexpr size_t kMaxAttribute = 4096;

// PATH opened read-only and non-blocking, when it is a regular file and no link;
// else an invalid Fd.
Fd OpenRegularFile(const std::string& path);

// The first line of a regular file, without its '\n' and without blanks (' ', '\r')
// at its end. False when the file cannot be opened as above, is empty, or has no
// line end within its first kMaxAttribute bytes while it goes on past them.
bool ReadFirstLine(const std::string& path, std::string* line);

// Each line of a regular file in turn, until EACH returns false or the file ends.
// A line longer than kMaxAttribute bytes is skipped; memory stays at one page.
void ForEachLine(const std::string& path, const std::function<bool(const std::string&)>& each);

}  // namespace ce::linuxdev
