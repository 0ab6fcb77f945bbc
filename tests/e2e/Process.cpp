/*
 * Starts child processes for the tests, collects what they print and turns their wait status into
 * an exit code. Run and Background both launch through Spawn, which prepares the arguments and
 * environment and then forks. Run drains two pipes until both reach end of file or the time runs
 * out, then reaps the child. Background sends both output streams to a file and learns of the
 * child's end only when Running polls for it, directly or through Wait.
 */
#include "Process.h"

#include "ElfMachine.h"
#include "Emulator.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {
namespace {

// In a cross build a program of the machine this test is built for runs through the
// emulator that runs the test; one of the build machine (the host's cectl) runs as it is.
bool Emulated(const std::string& program) {
    static const unsigned self = support::ElfMachine("/proc/self/exe");
    return support::HasEmulator() && self != 0 && support::ElfMachine(program.c_str()) == self;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd, int errFd,
            const ChildSetup& setup = {}) {
    // The parent's environment without the layer's settings, then the test's own.
    std::vector<std::string> entries;
    // Only a prefix match counts: "CE_TRACE=x" is dropped, "MY_CE_X=1" stays.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("CE_", 0) != 0) entries.push_back(*e);
    entries.insert(entries.end(), env.begin(), env.end());
    std::vector<char*> envp;
    // These pointers reach into the strings of entries, so nothing may be added to it from here
    // on.
    for (std::string& entry : entries) envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    std::vector<std::string> words;
    if (Emulated(argv[0])) words = support::EmulatorWords();
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (std::string& a : words) args.push_back(&a[0]);
    args.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid != 0) return pid;
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    // dup2 clears close-on-exec on the copy, so 1 and 2 survive execve while the O_CLOEXEC
    // originals close.
    if (outFd >= 0) ::dup2(outFd, 1);
    if (errFd >= 0) ::dup2(errFd, 2);
    if (setup) setup();
    ::execve(args[0], args.data(), envp.data());
    // Reached only if execve fails; _exit keeps the child from running the parent's exit handlers
    // or flushing its copied stdio buffers.
    _exit(127);
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

Result Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, int timeoutMs) {
    int out[2], err[2];
    Result result;
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return result;
    // The parent must drop its own write ends after the spawn, or read would never report end of
    // file.
    pid_t pid = Spawn(argv, env, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // On a time-out the output read so far is kept, and death by SIGKILL makes the exit code
        // -1.
        if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                // poll ignores a negative descriptor, so the other pipe can still be drained.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = ExitCode(status);
    return result;
}

Background::Background(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& errFile, const ChildSetup& setup) {
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Sharing one descriptor gives both streams one file offset, so neither overwrites the other.
    m_pid = Spawn(argv, env, err, err, setup);
    if (err >= 0) ::close(err);
}

Background::~Background() {
    // A reaped pid may already belong to another process, hence the m_done check.
    if (m_pid > 0 && !m_done) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
    }
}

int Background::EndSignal() const { return m_done && WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0; }

// Reaps the child at most once and keeps its status for Wait and EndSignal.
bool Background::Running() {
    if (m_done || m_pid <= 0) return false;
    if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_done = true;
    return !m_done;
}

int Background::Wait(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running()) {
        // Checked after Running, so a zero timeout still notices a child that has already ended.
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_done ? ExitCode(m_status) : -1;
}

// A file that can't be opened gives an empty string, so callers can poll for one not yet written.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace e2e
