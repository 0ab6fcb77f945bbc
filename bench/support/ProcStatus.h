// A field of a /proc status file (/proc/self/status, /proc/PID/status,
// /proc/PID/task/TID/status): "VmHWM", "voluntary_ctxt_switches", ...
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// The number after "FIELD:" (kB for the memory fields), or -1 when the file or the
// field is missing.
inline long StatusField(const std::string& path, const std::string& field) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

}  // namespace bench
