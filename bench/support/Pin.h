// Pinning, so the layer and its baseline run with the same thread placement:
// BENCH_CPUS=5,6,7 puts the thread that calls Pin(0) on CPU 5, Pin(1) on CPU 6 ...
// (slots past the list wrap round). Unset: the scheduler places threads freely.
#pragma once

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

namespace bench {

inline const std::vector<int>& PinCpus() {
    static const std::vector<int> cpus = [] {
        std::vector<int> list;
        const char* value = std::getenv("BENCH_CPUS");
        std::string text = value != nullptr ? value : "";
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t comma = text.find(',', at);
            if (comma == std::string::npos) comma = text.size();
            list.push_back(std::atoi(text.substr(at, comma - at).c_str()));
            at = comma + 1;
        }
        return list;
    }();
    return cpus;
}

// Pins thread `tid` (0: the calling thread) to the CPU of `slot`.
inline void Pin(int slot, pid_t tid = 0) {
    const std::vector<int>& cpus = PinCpus();
    if (cpus.empty()) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpus[static_cast<std::size_t>(slot) % cpus.size()], &set);
    sched_setaffinity(tid, sizeof set, &set);
}

// The process's thread ids now.
inline std::set<pid_t> ThreadIds() {
    std::set<pid_t> tids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') tids.insert(static_cast<pid_t>(std::atoi(entry->d_name)));
        closedir(dir);
    }
    return tids;
}

// Pins every thread started since `before` (such as a worker the layer started) to `slot`.
inline void PinNewThreads(const std::set<pid_t>& before, int slot) {
    for (pid_t tid : ThreadIds())
        if (before.count(tid) == 0) Pin(slot, tid);
}

}  // namespace bench
