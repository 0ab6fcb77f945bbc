// Child processes for the end-to-end tests: the program under test and cectl.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace e2e {

struct Result {
    int exitCode = -1;  // -1: killed or still running at the time-out
    std::string out;
    std::string err;
};

// Runs a command to its end (killed after timeoutMs) with extra VAR=VALUE entries in
// its environment; stdout and stderr collected.
Result Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, int timeoutMs = 15000);

// What a child does to its descriptors between fork and exec, after its standard
// ones are set (async-signal-safe calls only).
using ChildSetup = std::function<void()>;

// A program running in the background, killed (SIGKILL) if still alive at destruction.
class Background {
public:
    Background(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& errFile, const ChildSetup& setup = {});
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // The exit code once it has ended within timeoutMs; -1 otherwise (or killed by a signal).
    int Wait(int timeoutMs);
    bool Running();
    pid_t Pid() const { return m_pid; }
    // The signal that ended it; 0 while it runs or when it exited.
    int EndSignal() const;

private:
    pid_t m_pid = -1;
    int m_status = -1;
    bool m_done = false;
};

std::string ReadFile(const std::string& path);

}  // namespace e2e
