// What the running program costs when nobody uses it, and after heavy use: an idle
// dialog never wakes a thread, and thousands of presses leave its memory where it was.
// Both read the kernel's own accounts of the process (/proc/PID/...); neither times anything.
#include "Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char* const kStatusOn = "WiFi is enabled.";
const char* const kStatusOff = "WiFi is disabled.";

// A line of /proc/PID[/task/TID]/status as a number ("VmHWM:  3604 kB" gives 3604).
long StatusField(const std::string& statusFile, const std::string& field) {
    std::ifstream in(statusFile);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Every thread's voluntary and involuntary context switches, by thread id.
std::map<std::string, std::pair<long, long>> ContextSwitches(pid_t pid) {
    std::map<std::string, std::pair<long, long>> switches;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) return switches;
    while (dirent* entry = ::readdir(dir)) {
        std::string tid = entry->d_name;
        if (tid == "." || tid == "..") continue;
        std::string status = tasks + "/" + tid + "/status";
        switches[tid] = {StatusField(status, "voluntary_ctxt_switches"),
                         StatusField(status, "nonvoluntary_ctxt_switches")};
    }
    ::closedir(dir);
    return switches;
}

class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarnvale-res-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        m_dir = pattern;
        m_socket = m_dir + "/control.sock";
    }
    void TearDown() override {
        if (m_fd >= 0) ::close(m_fd);
        m_program.reset();
        if (HasFailure())
            std::fprintf(stderr, "program's stderr:\n%s\n", e2e::ReadFile(m_dir + "/stderr").c_str());
        for (const char* name : {"/control.sock", "/stderr", "/trace"}) ::unlink((m_dir + name).c_str());
        ::rmdir(m_dir.c_str());
    }

    // Starts the program headless with its control socket and connects to it; returns
    // once the dialog shows its first state and the monitor listens (the trace shows
    // the NDISUIO notification request), after which a press is always reported back.
    void Start() {
        m_program.reset(new e2e::Background({TARNVALE_EXE},
                                            {"CE_DISPLAY=headless", "CE_DEVICE=sim", "CE_CONTROL=" + m_socket,
                                             "CE_TRACE=" + m_dir + "/trace"},
                                            m_dir + "/stderr"));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Connect()) {
            ASSERT_TRUE(m_program->Running()) << "the program ended at start-up";
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no control socket";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        while (e2e::ReadFile(m_dir + "/trace").find(", 0x0012081c, ") == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the monitor never listened";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(WaitStatus(kStatusOn));
    }

    bool Connect() {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_socket.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return false;
        }
        m_fd = fd;
        return true;
    }

    // One request line, one reply line.
    std::string Request(const std::string& line) {
        std::string out = line + "\n";
        if (::write(m_fd, out.data(), out.size()) != static_cast<ssize_t>(out.size()))
            return "<write failed>";
        std::string reply;
        char c;
        while (::read(m_fd, &c, 1) == 1 && c != '\n') reply += c;
        return reply;
    }

    bool WaitStatus(const std::string& text) {
        std::string want = "\"text\":\"" + text + "\"";
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Request("windows").find(want) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // One press of the button, answered by the dialog showing the other state.
    bool Press(bool radioOn) {
        return Request("click 1002") == "ok" && WaitStatus(radioOn ? kStatusOff : kStatusOn);
    }

    long PeakRssKb() { return StatusField("/proc/" + std::to_string(m_program->Pid()) + "/status", "VmHWM"); }

    std::string m_dir;
    std::string m_socket;
    std::unique_ptr<e2e::Background> m_program;
    int m_fd = -1;
};

TEST_F(Resources, AnIdleDialogWakesNoThread) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's own background thread wakes every 100 ms";
#endif
    ASSERT_NO_FATAL_FAILURE(Start());
    ::close(m_fd);  // the control socket's thread goes back to waiting for a client
    m_fd = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    auto before = ContextSwitches(m_program->Pid());
    ASSERT_GE(before.size(), 3u) << "the UI thread, the monitor's worker and the control socket's";
    std::this_thread::sleep_for(std::chrono::seconds(3));
    auto after = ContextSwitches(m_program->Pid());

    ASSERT_EQ(before.size(), after.size()) << "a thread started or ended while idle";
    for (const auto& [tid, counts] : before) {
        EXPECT_EQ(counts.first, after[tid].first) << "thread " << tid << " woke up (voluntary switches)";
        EXPECT_EQ(counts.second, after[tid].second)
            << "thread " << tid << " was preempted (involuntary switches)";
    }
}

TEST_F(Resources, ThousandsOfPressesLeaveThePeakMemoryWhereItWas) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory (quarantine, shadow) and grows by design";
#endif
    const int kWarmUp = 300;  // every cache and log at its working size
    const int kPresses = 2000;
    const long kMarginKb = 256;
    ASSERT_NO_FATAL_FAILURE(Start());
    bool on = true;
    for (int i = 0; i < kWarmUp; ++i, on = !on) ASSERT_TRUE(Press(on)) << "warm-up press " << i;
    long start = PeakRssKb();
    ASSERT_GT(start, 0);
    for (int i = 0; i < kPresses; ++i, on = !on) ASSERT_TRUE(Press(on)) << "press " << i;
    long end = PeakRssKb();
    EXPECT_LE(end, start + kMarginKb) << "peak RSS grew from " << start << " kB to " << end << " kB";
    std::printf("peak RSS: %ld kB after the warm-up, %ld kB after %d presses\n", start, end, kPresses);
}

}  // namespace
