// Start-up and idleness of the real program beside a bare baseline. Not a Google
// Benchmark: each sample is a new process.
//
//   bench_startup startup headless|terminal PROGRAM BARE [ROUNDS]
//     Starts PROGRAM and BARE alternately, ROUNDS times each (default 100), and
//     reports the medians of the time from fork to the first shown frame (headless:
//     the line on CE_SHOWN_FD; terminal: the dialog's last row drawn on a pty of
//     80x24) and of the peak RSS (VmHWM) at that moment, with their ratios; in
//     brackets the 10th and 90th percentiles.
//   bench_startup idle headless|terminal PROGRAM [SECONDS]
//     Starts PROGRAM (with a control socket), lets it settle, and counts every
//     thread's context switches over SECONDS (default 30); prints the wake-ups.
#include "ProcStatus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

const char* const kLastRow = "Esc: close";  // the key line, drawn after the dialog

struct Child {
    pid_t pid = -1;
    int fd = -1;  // headless: the read end of the shown pipe; terminal: the pty master
};

[[noreturn]] void Exec(const std::string& program) {
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "bench_startup: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    _exit(127);
}

Child Start(const std::string& display, const std::string& program, const std::string& socket) {
    Child child;
    if (display == "headless") {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) std::exit(1);
        child.pid = ::fork();
        if (child.pid == 0) {
            ::close(pipeFds[0]);
            ::dup2(pipeFds[1], 3);
            ::setenv("CE_SHOWN_FD", "3", 1);
            ::setenv("CE_DISPLAY", "headless", 1);
            if (!socket.empty()) ::setenv("CE_CONTROL", socket.c_str(), 1);
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            Exec(program);
        }
        ::close(pipeFds[1]);
        child.fd = pipeFds[0];
    } else {
        winsize size = {24, 80, 0, 0};
        child.pid = ::forkpty(&child.fd, nullptr, nullptr, &size);
        if (child.pid == 0) {
            ::setenv("CE_DISPLAY", "terminal", 1);
            ::setenv("TERM", "xterm-256color", 1);
            ::setenv("LANG", "C.UTF-8", 1);
            if (!socket.empty()) ::setenv("CE_CONTROL", socket.c_str(), 1);
            Exec(program);
        }
    }
    return child;
}

// Reads the child's output until the frame is shown; false on a time-out or EOF.
bool WaitShown(const Child& child, const std::string& display) {
    std::string seen;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        pollfd p = {child.fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        ssize_t got = ::read(child.fd, buffer, sizeof buffer);
        if (got <= 0) return false;
        seen.append(buffer, static_cast<std::size_t>(got));
        if (display == "headless" ? seen.find("shown\n") != std::string::npos
                                  : seen.find(kLastRow) != std::string::npos)
            return true;
    }
    return false;
}

void Stop(Child& child) {
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
    ::close(child.fd);
}

double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values.empty()
               ? 0
               : values[std::min(values.size() - 1,
                                 static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}
double Median(const std::vector<double>& values) { return Quantile(values, 0.5); }

int Startup(const std::string& display, const std::string& program, const std::string& bare, int rounds) {
    std::vector<double> ms[2], rssKb[2];
    const std::string programs[2] = {program, bare};
    for (int round = 0; round < rounds; ++round) {
        // Who goes first changes every round: the first start after a kill is slower.
        for (int turn = 0; turn < 2; ++turn) {
            int which = (round + turn) % 2;
            Clock::time_point start = Clock::now();
            Child child = Start(display, programs[which], "");
            if (!WaitShown(child, display)) {
                std::fprintf(stderr, "bench_startup: %s showed no frame\n", programs[which].c_str());
                Stop(child);
                return 1;
            }
            ms[which].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            rssKb[which].push_back(static_cast<double>(
                bench::StatusField("/proc/" + std::to_string(child.pid) + "/status", "VmHWM")));
            Stop(child);
        }
    }
    // The spread: the 10th to the 90th percentile of each side, and of the ratio of
    // the two starts of one round (the pairs share whatever else the machine did).
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ms[0].size(); ++i) ratios.push_back(ms[0][i] / ms[1][i]);
    double t = Median(ms[0]), tBare = Median(ms[1]), rss = Median(rssKb[0]), rssBare = Median(rssKb[1]);
    std::printf("start-up %-8s vs %s (%d rounds)\n", display.c_str(), bare.c_str(), rounds);
    std::printf(
        "  first frame  %7.2f ms [%.2f-%.2f], bare %7.2f ms [%.2f-%.2f], ratio %.2f [per round %.2f-%.2f]\n",
        t, Quantile(ms[0], 0.1), Quantile(ms[0], 0.9), tBare, Quantile(ms[1], 0.1), Quantile(ms[1], 0.9),
        t / tBare, Quantile(ratios, 0.1), Quantile(ratios, 0.9));
    std::printf("  peak RSS     %7.2f MB [%.2f-%.2f], bare %7.2f MB [%.2f-%.2f], ratio %.2f\n", rss / 1024,
                Quantile(rssKb[0], 0.1) / 1024, Quantile(rssKb[0], 0.9) / 1024, rssBare / 1024,
                Quantile(rssKb[1], 0.1) / 1024, Quantile(rssKb[1], 0.9) / 1024, rss / rssBare);
    return 0;
}

std::map<std::string, long> Switches(pid_t pid) {
    std::map<std::string, long> switches;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = ::opendir(tasks.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::string status = tasks + "/" + entry->d_name + "/status";
            switches[entry->d_name] = bench::StatusField(status, "voluntary_ctxt_switches") +
                                      bench::StatusField(status, "nonvoluntary_ctxt_switches");
        }
        ::closedir(dir);
    }
    return switches;
}

int Idle(const std::string& display, const std::string& program, int seconds) {
    std::string socket = "/tmp/bench-idle-" + std::to_string(::getpid()) + ".sock";
    Child child = Start(display, program, socket);
    if (!WaitShown(child, display)) {
        std::fprintf(stderr, "bench_startup: %s showed no frame\n", program.c_str());
        Stop(child);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the monitor and the socket settle
    std::map<std::string, long> before = Switches(child.pid);
    // The pty is read (and thrown away) meanwhile, as a terminal would.
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        pollfd p = {child.fd, POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
            char buffer[4096];
            if (::read(child.fd, buffer, sizeof buffer) <= 0) break;
        }
    }
    std::map<std::string, long> after = Switches(child.pid);
    Stop(child);
    ::unlink(socket.c_str());
    long wakeUps = 0;
    for (const auto& [tid, count] : after) wakeUps += count - (before.count(tid) ? before[tid] : 0);
    std::printf("idle %-8s  %ld wake-ups in %d s over %zu threads (with the control socket)\n",
                display.c_str(), wakeUps, seconds, after.size());
    return wakeUps == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    std::string display = argc > 2 ? argv[2] : "";
    if (argc >= 5 && mode == "startup" && (display == "headless" || display == "terminal"))
        return Startup(display, argv[3], argv[4], argc > 5 ? std::atoi(argv[5]) : 100);
    if (argc >= 4 && mode == "idle" && (display == "headless" || display == "terminal"))
        return Idle(display, argv[3], argc > 4 ? std::atoi(argv[4]) : 30);
    std::fprintf(stderr,
                 "usage: bench_startup startup headless|terminal PROGRAM BARE [ROUNDS]\n"
                 "       bench_startup idle headless|terminal PROGRAM [SECONDS]\n");
    return 2;
}
