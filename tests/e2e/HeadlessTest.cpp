// tarnvale on the headless display and the sim device, driven by cectl through
// its control socket, as a person or another program would drive it.
#include "ScratchDir.h"
#include "Process.h"

#include "CallTrace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using e2e::Background;
using e2e::Result;

const int kStatus = 1000;  // IDC_RADIO_STATUS
const int kToggle = 1002;  // IDC_RADIO_TOGGLE

class Tarnvale : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE("", m_scratch.Path());
        m_dir = m_scratch.Path();
        m_socket = m_scratch.File("control.sock");
    }
    void TearDown() override {
        m_program.reset();
        if (HasFailure())
            std::fprintf(stderr, "program's stderr:\n%s\n", e2e::ReadFile(m_dir + "/stderr").c_str());
    }
    support::ScratchDir m_scratch{"tarnvale-e2e"};

    std::vector<std::string> Env(const std::string& device = "sim") const {
        return {"CE_DISPLAY=headless", "CE_DEVICE=" + device, "CE_CONTROL=" + m_socket,
                "CE_TRACE=" + m_dir + "/trace"};
    }

    // Starts the program and waits until its dialog shows its first state and its
    // monitor listens (the trace shows the NDISUIO notification request): a change
    // made before that would never be reported.
    void Start(std::vector<std::string> env, const char* firstStatus, const e2e::ChildSetup& setup = {}) {
        ::unlink((m_dir + "/trace").c_str());  // a run before this one's lines
        m_program.reset(new Background({TARNVALE_EXE}, env, m_dir + "/stderr", setup));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Cectl({"windows"}).exitCode != 0) {
            ASSERT_TRUE(m_program->Running()) << "the program ended at start-up";
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no control socket";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        while (e2e::ReadFile(m_dir + "/trace").find(", 0x0012081c, ") == std::string::npos) {
            ASSERT_TRUE(m_program->Running()) << "the program ended at start-up";
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the monitor never listened";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ExpectText(kStatus, firstStatus);
    }

    Result Cectl(std::vector<std::string> args) const {
        args.insert(args.begin(), {m_cectl, "--socket", m_socket});
        return e2e::Run(args, {});
    }

    void ExpectText(int id, const std::string& text) const {
        Result r = Cectl({"wait-text", std::to_string(id), text, "--timeout", "5000"});
        EXPECT_EQ(0, r.exitCode) << "control " << id << ": " << r.err;
    }

    void ExpectOk(std::vector<std::string> args) const {
        Result r = Cectl(args);
        EXPECT_EQ(0, r.exitCode) << args[0] << ": " << r.err;
    }

    std::string Adapters() const { return Cectl({"adapters"}).out; }

    // The record of one window in `cectl windows`, by control id; empty if none.
    std::string Window(int id) const {
        std::string windows = Cectl({"windows"}).out;
        std::size_t at = windows.find("\"id\":" + std::to_string(id) + ",");
        if (at == std::string::npos) return "";
        std::size_t begin = windows.rfind('{', at), end = windows.find('}', at);
        return windows.substr(begin, end - begin + 1);
    }

    std::string m_dir;
    std::string m_socket;
    std::string m_cectl = CECTL_EXE;
    std::unique_ptr<Background> m_program;
};

TEST_F(Tarnvale, ButtonAndOutsideChangesFlipBothTexts) {
    Start(Env(), "WiFi is enabled.");
    ExpectText(kToggle, "Disable");
    // The dialog starts with the focus on its button.
    EXPECT_NE(std::string::npos, Window(kToggle).find("\"focused\":true")) << Window(kToggle);
    EXPECT_NE(std::string::npos, Window(kStatus).find("\"focused\":false")) << Window(kStatus);
    EXPECT_NE(std::string::npos, Adapters().find(R"("name":"AR6K_SD1","wireless":true,"power":"D0")"));

    ExpectOk({"click", std::to_string(kToggle)});
    ExpectText(kStatus, "WiFi is disabled.");
    ExpectText(kToggle, "Enable");
    EXPECT_NE(std::string::npos, Adapters().find(R"("name":"AR6K_SD1","wireless":true,"power":"D4")"));

    // Someone else switches the radio back on: the dialog follows.
    ExpectOk({"power", "AR6K_SD1", "D0"});
    ExpectText(kStatus, "WiFi is enabled.");
    ExpectText(kToggle, "Disable");

    ExpectOk({"close"});
    EXPECT_EQ(2, m_program->Wait(10000));
}

// In a cross build: the build machine's cectl against the target's program, so that
// nothing of the protocol depends on the machine at either end.
TEST_F(Tarnvale, TheBuildMachinesCectlDrivesTheProgramToo) {
    if (std::string(HOST_CECTL_EXE) == CECTL_EXE) GTEST_SKIP() << "not a cross build";
    m_cectl = HOST_CECTL_EXE;
    Start(Env(), "WiFi is enabled.");
    EXPECT_NE(std::string::npos, Window(kToggle).find(R"("text":"Disable")")) << Window(kToggle);
    EXPECT_NE(std::string::npos, Window(kToggle).find(R"("focused":true)")) << Window(kToggle);
    EXPECT_NE(std::string::npos, Adapters().find(R"("name":"AR6K_SD1","wireless":true,"power":"D0")"));

    ExpectOk({"click", std::to_string(kToggle)});
    ExpectText(kStatus, "WiFi is disabled.");
    ExpectText(kToggle, "Enable");
    ExpectOk({"power", "AR6K_SD1", "D0"});
    ExpectText(kStatus, "WiFi is enabled.");
    Result refused = Cectl({"click", "4711"});
    EXPECT_EQ(1, refused.exitCode);
    EXPECT_NE(std::string::npos, refused.err.find("no control 4711")) << refused.err;

    ExpectOk({"key", "esc"});
    EXPECT_EQ(2, m_program->Wait(10000));
}

TEST_F(Tarnvale, EscEndsTheProcessWithTwoAndRemovesTheSocket) {
    Start(Env(), "WiFi is enabled.");
    ExpectOk({"key", "esc"});
    EXPECT_EQ(2, m_program->Wait(10000));
    struct stat st;
    EXPECT_NE(0, ::lstat(m_socket.c_str(), &st)) << "socket file left behind";
}

// A signal that ends the program at once (no atexit runs) still takes its socket
// file along, and the program ends as that signal ends a process.
TEST_F(Tarnvale, ASignalThatEndsTheProgramRemovesTheSocket) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        Start(Env(), "WiFi is enabled.");
        ASSERT_EQ(0, ::kill(m_program->Pid(), sig));
        EXPECT_EQ(-1, m_program->Wait(10000));
        EXPECT_EQ(sig, m_program->EndSignal());
        struct stat st;
        EXPECT_NE(0, ::lstat(m_socket.c_str(), &st)) << "socket file left behind";
        EXPECT_NE(0, ::lstat((m_socket + ".lock").c_str(), &st)) << "lock file left behind";
    }
}

// The same from the program's terminal (it leads the terminal's session): Ctrl+C,
// Ctrl+\ and a hang-up come from the kernel, not from a process, and end it too.
TEST_F(Tarnvale, TheTerminalsSignalsEndTheProgramAndRemoveTheSocket) {
    const struct {
        const char* what;
        const char* typed;  // nullptr: the terminal hangs up
        int sig;
    } kCases[] = {
        {"Ctrl+C", "\x03", SIGINT},
        {"Ctrl+\\", "\x1c", SIGQUIT},
        {"hang-up", nullptr, SIGHUP},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(0, ::grantpt(master));
        ASSERT_EQ(0, ::unlockpt(master));
        const std::string terminal = ::ptsname(master);
        Start(Env(), "WiFi is enabled.", [terminal] {
            ::setsid();
            int fd = ::open(terminal.c_str(), O_RDWR);  // the session's controlling terminal
            if (fd >= 0) ::dup2(fd, STDIN_FILENO);
            rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
        });
        if (c.typed != nullptr)
            ASSERT_EQ(1, ::write(master, c.typed, 1));
        else
            ::close(master);
        EXPECT_EQ(-1, m_program->Wait(10000));
        if (c.typed != nullptr) ::close(master);  // not before: its SIGHUP would come first
        EXPECT_EQ(c.sig, m_program->EndSignal());
        struct stat st;
        EXPECT_NE(0, ::lstat(m_socket.c_str(), &st)) << "socket file left behind";
        EXPECT_NE(0, ::lstat((m_socket + ".lock").c_str(), &st)) << "lock file left behind";
    }
}

// Started with 0, 1 and 2 closed, the program opens them on /dev/null before
// anything else: nothing it opens itself (the trace, its sockets) takes their
// numbers, where error lines and terminal writes would go into it.
TEST_F(Tarnvale, StartedWithoutStandardDescriptorsItPutsDevNullThere) {
    Start(Env(), "WiFi is enabled.", [] {
        for (int fd = 0; fd <= 2; ++fd) ::close(fd);
    });
    for (int fd = 0; fd <= 2; ++fd) {
        std::string link = "/proc/" + std::to_string(m_program->Pid()) + "/fd/" + std::to_string(fd);
        char target[256] = {};
        ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0) << fd;
        EXPECT_STREQ("/dev/null", target) << fd;
    }
    ExpectOk({"key", "esc"});
    EXPECT_EQ(2, m_program->Wait(10000));
}

// CE_SHOWN_FD names a descriptor the program is started with: "shown" once the
// first frame is, then closed.
TEST_F(Tarnvale, TheShownDescriptorSaysShownThenCloses) {
    int shown[2];
    ASSERT_EQ(0, ::pipe2(shown, O_CLOEXEC));
    std::vector<std::string> env = Env();
    env.push_back("CE_SHOWN_FD=9");
    const int writeEnd = shown[1];
    Start(env, "WiFi is enabled.", [writeEnd] { ::dup2(writeEnd, 9); });
    ::close(shown[1]);
    std::string said;
    for (;;) {
        pollfd p{shown[0], POLLIN, 0};
        ASSERT_EQ(1, ::poll(&p, 1, 10000)) << said;
        char buffer[16];
        ssize_t n = ::read(shown[0], buffer, sizeof buffer);
        if (n <= 0) break;
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(shown[0]);
    EXPECT_EQ("shown\n", said);
    ExpectOk({"key", "esc"});
    EXPECT_EQ(2, m_program->Wait(10000));
}

// CE_TRACE takes only a file of this user (the program may run as root, on the
// linux device): a link is never followed, a file of another user never written,
// a file it makes is this user's alone. A terminal is taken whoever owns it: after
// sudo, it is still the one of the user who typed the command.
TEST_F(Tarnvale, TheTraceGoesOnlyToAFileOfThisUser) {
    const bool root = ::geteuid() == 0;
    const std::string victim = m_dir + "/victim";  // this user's, mode 600
    ASSERT_EQ(0, ::close(::open(victim.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
    ASSERT_EQ(0, ::symlink(victim.c_str(), (m_dir + "/link").c_str()));
    ASSERT_EQ(0, ::symlink((m_dir + "/nowhere").c_str(), (m_dir + "/dangling").c_str()));
    const std::string foreign = m_dir + "/foreign";
    ASSERT_EQ(0, ::close(::open(foreign.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)));
    if (root) {
        ASSERT_EQ(0, ::chown(foreign.c_str(), 65534, 65534));
        ASSERT_EQ(0, ::symlink(victim.c_str(), (m_dir + "/foreign-link").c_str()));
        ASSERT_EQ(0, ::lchown((m_dir + "/foreign-link").c_str(), 65534, 65534));
    }
    const struct {
        const char* what;
        std::string path;
        const char* reason;
        bool asRoot;  // only root can make another user's file
    } kCases[] = {
        {"a link to a file of this user", m_dir + "/link", "a symbolic link", false},
        {"a link to nowhere", m_dir + "/dangling", "a symbolic link", false},
        {"another user's link to a file of this user", m_dir + "/foreign-link", "a symbolic link", true},
        {"a file of another user", foreign, "a file of another user (uid 65534)", true},
    };
    for (const auto& c : kCases) {
        if (c.asRoot && !root) continue;
        // A display that is refused ends a run the trace did not stop.
        Result r = e2e::Run({TARNVALE_EXE}, {"CE_DISPLAY=hologram", "CE_DEVICE=sim", "CE_TRACE=" + c.path});
        EXPECT_EQ(1, r.exitCode) << c.what;
        EXPECT_EQ(0u, r.err.find("CE_TRACE: " + c.path + ": ")) << c.what << ": " << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.reason)) << c.what << ": " << r.err;
        EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << c.what << ": " << r.err;
    }
    EXPECT_EQ("", e2e::ReadFile(victim));
    EXPECT_EQ("", e2e::ReadFile(foreign));
    struct stat st;
    EXPECT_NE(0, ::lstat((m_dir + "/nowhere").c_str(), &st)) << "made through a link";

    // A new trace file: this user's only, whatever the umask lets through.
    const std::string made = m_dir + "/made";
    mode_t umask = ::umask(022);
    Result r = e2e::Run({TARNVALE_EXE}, {"CE_DISPLAY=hologram", "CE_DEVICE=sim", "CE_TRACE=" + made});
    ::umask(umask);
    EXPECT_EQ(0u, r.err.find("CE_DISPLAY")) << r.err;
    ASSERT_EQ(0, ::stat(made.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_NE(std::string::npos, e2e::ReadFile(made).find("RegisterWindowMessageW"));

    if (!root) return;
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_EQ(0, ::fcntl(master, F_SETFL, O_NONBLOCK));  // what is there is there once the run ends
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, ::grantpt(master));
    ASSERT_EQ(0, ::unlockpt(master));
    const std::string terminal = ::ptsname(master);
    ASSERT_EQ(0, ::chown(terminal.c_str(), 65534, 65534));
    r = e2e::Run({TARNVALE_EXE}, {"CE_DISPLAY=hologram", "CE_DEVICE=sim", "CE_TRACE=" + terminal});
    EXPECT_EQ(0u, r.err.find("CE_DISPLAY")) << "another user's terminal: " << r.err;
    std::string traced;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0 &&
                    traced.find("RegisterWindowMessageW") == std::string::npos;)
        traced.append(buffer, static_cast<std::size_t>(n));
    EXPECT_NE(std::string::npos, traced.find("RegisterWindowMessageW"));
    ::close(master);
}

TEST_F(Tarnvale, RadioOffAtStartUp) {
    std::ofstream(m_dir + "/profile.json")
        << R"({"adapters": [{"name": "AR6K_SD1", "wireless": true, "power": "D4"}]})";
    Start(Env("sim:" + m_dir + "/profile.json"), "WiFi is disabled.");
    ExpectText(kToggle, "Enable");
    ExpectOk({"click", std::to_string(kToggle)});
    ExpectText(kStatus, "WiFi is enabled.");
    EXPECT_NE(std::string::npos, Adapters().find(R"("power":"D0")"));
}

TEST_F(Tarnvale, WithoutWirelessAdapterAClickChangesNothing) {
    std::ofstream(m_dir + "/profile.json")
        << R"({"adapters": [{"name": "DM9CE1", "wireless": false, "power": "D0"}]})";
    Start(Env("sim:" + m_dir + "/profile.json"), "WiFi is disabled.");
    ExpectText(kToggle, "Enable");
    std::string before = Adapters();
    ExpectOk({"click", std::to_string(kToggle)});
    // Nothing to wait for when nothing changes: give a change the time it would take to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ExpectText(kStatus, "WiFi is disabled.");
    ExpectText(kToggle, "Enable");
    EXPECT_EQ(before, Adapters());
    ExpectOk({"key", "esc"});
    EXPECT_EQ(2, m_program->Wait(10000));
}

// Bad requests on the live program's socket get errors; the program goes on.
TEST_F(Tarnvale, BadRequestsLeaveTheProgramWorking) {
    Start(Env(), "WiFi is enabled.");
    static const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* reason;  // part of stderr
    } kCases[] = {
        {"no control with that id", {"click", "4711"}, 1, "no control 4711"},
        {"id out of range", {"click", "99999999"}, 1, "bad control id"},
        {"unknown key", {"key", "f1"}, 1, "unknown key"},
        {"unknown adapter", {"power", "NOPE", "D0"}, 1, "unknown adapter NOPE"},
        {"bad state", {"power", "AR6K_SD1", "D9"}, 1, "bad power state"},
        {"name with a space", {"power", "AR6K SD1", "D4"}, 2, "one word"},
        {"unknown command", {"reboot"}, 2, "unknown command"},
        {"missing argument", {"click"}, 2, "takes 1"},
        {"wait for a text that never comes",
         {"wait-text", "1000", "nope", "--timeout", "200"},
         1,
         "timed out"},
    };
    for (const auto& c : kCases) {
        Result r = Cectl(c.args);
        EXPECT_EQ(c.exitCode, r.exitCode) << c.what;
        EXPECT_NE(std::string::npos, r.err.find(c.reason)) << c.what << ": " << r.err;
    }

    // Raw lines cectl would never send.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_socket.c_str());
    ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    std::string garbage = std::string(10000, 'x') + "\n" + std::string("\0\xff\n", 3) + "click  1002\n\n";
    ASSERT_EQ(static_cast<ssize_t>(garbage.size()), ::send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL));
    std::string replies;
    while (std::count(replies.begin(), replies.end(), '\n') < 4) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(1, ::poll(&p, 1, 5000)) << replies;
        char buffer[512];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0) << replies;
        replies.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_EQ(0u, replies.rfind("error line too long", 0)) << replies;
    std::istringstream lines(replies);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(0u, line.rfind("error ", 0)) << line;

    ExpectOk({"click", std::to_string(kToggle)});
    ExpectText(kStatus, "WiFi is disabled.");
    ExpectOk({"key", "esc"});
    EXPECT_EQ(2, m_program->Wait(10000));
}

// Every bad setting ends the program at once (a FIFO as the trace file included),
// with exit code 1 and exactly one line of printable text on stderr.
TEST_F(Tarnvale, StartUpRefusals) {
    const std::string fifo = m_dir + "/fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const std::vector<std::string> headless = {"CE_DISPLAY=headless", "CE_DEVICE=sim"};
    auto with = [&](const std::string& setting) {
        std::vector<std::string> env = headless;
        env.push_back(setting);
        return env;
    };
    const struct {
        const char* what;
        std::vector<std::string> env;
        const char* reason;
    } kCases[] = {
        {"unknown device", {"CE_DISPLAY=headless", "CE_DEVICE=toaster"}, "CE_DEVICE"},
        {"device with a newline", {"CE_DISPLAY=headless", "CE_DEVICE=x\ny"}, "CE_DEVICE"},
        {"device with an escape", {"CE_DISPLAY=headless", "CE_DEVICE=\x1b]0;t\a"}, "CE_DEVICE"},
        {"missing profile", {"CE_DISPLAY=headless", "CE_DEVICE=sim:/nonexistent/profile.json"}, "CE_DEVICE"},
        {"unknown display", {"CE_DISPLAY=hologram", "CE_DEVICE=sim"}, "CE_DISPLAY"},
        {"display with a newline", {"CE_DISPLAY=x\ny", "CE_DEVICE=sim"}, "CE_DISPLAY"},
        {"control path too long", with("CE_CONTROL=/tmp/" + std::string(200, 'x')), "CE_CONTROL"},
        {"control path with a newline", with("CE_CONTROL=/nonexistent/x\ny"), "CE_CONTROL"},
        {"screen side that wraps", with("CE_SCREEN=4294967536x320"), "CE_SCREEN"},
        {"screen side too large", with("CE_SCREEN=16385x320"), "CE_SCREEN"},
        {"screen side too small", with("CE_SCREEN=240x15"), "CE_SCREEN"},
        {"screen with a blank", with("CE_SCREEN= 240x320"), "CE_SCREEN"},
        {"screen with a blank inside", with("CE_SCREEN=240x 320"), "CE_SCREEN"},
        {"screen with a plus", with("CE_SCREEN=+240x320"), "CE_SCREEN"},
        {"screen with a plus inside", with("CE_SCREEN=240x+320"), "CE_SCREEN"},
        {"screen with a tail", with("CE_SCREEN=240x320\n"), "CE_SCREEN"},
        {"screen without height", with("CE_SCREEN=240x"), "CE_SCREEN"},
        {"trace in a FIFO", with("CE_TRACE=" + fifo), "CE_TRACE"},
        {"trace in a missing folder", with("CE_TRACE=" + m_dir + "/missing/trace"), "CE_TRACE"},
        {"trace in a folder", with("CE_TRACE=" + m_dir), "CE_TRACE"},
        {"trace in a device", with("CE_TRACE=/dev/full"), "CE_TRACE"},
        {"trace path with a newline", with("CE_TRACE=" + m_dir + "/x\n/trace"), "CE_TRACE"},
        {"shown fd with a blank", with("CE_SHOWN_FD= 7"), "CE_SHOWN_FD"},
        {"shown fd with a sign", with("CE_SHOWN_FD=+7"), "CE_SHOWN_FD"},
        {"shown fd with an escape", with("CE_SHOWN_FD=7\x1b[2J"), "CE_SHOWN_FD"},
        {"shown fd not open", with("CE_SHOWN_FD=1000"), "CE_SHOWN_FD"},
        {"shown fd standard input", with("CE_SHOWN_FD=0"), "CE_SHOWN_FD"},
        {"shown fd standard output", with("CE_SHOWN_FD=1"), "CE_SHOWN_FD"},
        {"shown fd standard error", with("CE_SHOWN_FD=2"), "CE_SHOWN_FD"},
        {"shown fd standard error, zero-padded", with("CE_SHOWN_FD=002"), "CE_SHOWN_FD"},
    };
    for (const auto& c : kCases) {
        // A hang check, not a timing test: a blocked start-up is killed and fails.
        Result r = e2e::Run({TARNVALE_EXE}, c.env, 20000);
        EXPECT_EQ(1, r.exitCode) << c.what;
        EXPECT_EQ(0u, r.err.find(c.reason)) << c.what << ": " << r.err;
        const bool oneLine = !r.err.empty() && r.err.find('\n') == r.err.size() - 1;
        const bool printable = std::all_of(r.err.begin(), r.err.end() - (r.err.empty() ? 0 : 1),
                                           [](char ch) { return ch >= 0x20 && ch < 0x7F; });
        EXPECT_TRUE(oneLine && printable) << c.what << ": " << r.err;
    }
}

// The linux device and its libraries (libnl, libsystemd) are a module the program maps only on
// CE_DEVICE=linux; without the module, that choice is refused in one line.
TEST_F(Tarnvale, TheLinuxDeviceIsLoadedOnlyWhenChosen) {
    if (!TARNVALE_LINUX_DEVICE) GTEST_SKIP() << "this build has no linux device";
    Start(Env(), "WiFi is enabled.");
    const std::string maps = e2e::ReadFile("/proc/" + std::to_string(m_program->Pid()) + "/maps");
    ASSERT_NE("", maps);
    EXPECT_EQ(std::string::npos, maps.find("libnl")) << "the sim device maps libnl";
    EXPECT_EQ(std::string::npos, maps.find("libsystemd")) << "the sim device maps libsystemd";
    EXPECT_EQ(std::string::npos, maps.find("ce-device-linux")) << "the sim device maps the linux module";
    ExpectOk({"key", "esc"});

    const std::string alone = m_dir + "/alone";
    ASSERT_EQ(0, ::mkdir(alone.c_str(), 0700));
    {
        std::ifstream from(TARNVALE_EXE, std::ios::binary);
        std::ofstream to(alone + "/tarnvale", std::ios::binary);
        to << from.rdbuf();
    }
    ASSERT_EQ(0, ::chmod((alone + "/tarnvale").c_str(), 0700));
    Result r = e2e::Run({alone + "/tarnvale"}, {"CE_DISPLAY=headless", "CE_DEVICE=linux"}, 20000);
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ(0u, r.err.find("CE_DEVICE: the linux device module is missing (looked for " + alone +
                             "/../lib/ce/ce-device-linux.so"))
        << r.err;
    EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << r.err;
}

// The start-up answers --help and --version before it opens a device or a display
// (so a refused setting does not stop it); any other argument goes on to the program.
TEST_F(Tarnvale, HelpAndVersionComeBeforeTheStartUp) {
    const std::vector<std::string> refused = {"CE_DISPLAY=hologram", "CE_DEVICE=toaster"};
    static const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* out;  // the start of stdout
    } kCases[] = {
        {{"--help"}, 0, "usage: tarnvale [--help | --version]\n"},
        {{"--help", "extra"}, 0, "usage: tarnvale"},
        {{"--version"}, 0, "tarnvale " TARNVALE_VERSION "\n"},
        {{"--helpme"}, 1, ""},
        {{"-h"}, 1, ""},
        {{"program-argument", "--help"}, 1, ""},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> argv = {TARNVALE_EXE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Result r = e2e::Run(argv, refused);
        std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(c.exitCode, r.exitCode) << what << ": " << r.err;
        EXPECT_EQ(0u, r.out.rfind(c.out, 0)) << what << ": " << r.out;
        if (c.exitCode == 0) {
            EXPECT_EQ("", r.err) << what;
        }
    }
    Result help = e2e::Run({TARNVALE_EXE, "--help"}, refused);
    for (const char* word :
         {"CE_DEVICE", "CE_DISPLAY", "CE_SCREEN", "CE_TRACE", "CE_CONTROL", "man tarnvale"})
        EXPECT_NE(std::string::npos, help.out.find(word)) << word;
}

TEST_F(Tarnvale, SecondInstanceDoesNotStealTheSocket) {
    Start(Env(), "WiFi is enabled.");
    Result second = e2e::Run({TARNVALE_EXE}, Env());
    EXPECT_EQ(1, second.exitCode);
    EXPECT_NE(std::string::npos, second.err.find("another running process")) << second.err;
    ExpectOk({"click", std::to_string(kToggle)});
    ExpectText(kStatus, "WiFi is disabled.");
}

// Every call named here appears in the trace, in this order, from static
// initialisation to the end of the process.
TEST_F(Tarnvale, StartUpAndShutdownCallOrder) {
    Start(Env(), "WiFi is enabled.");
    // The dialog sets both texts at start, again on the worker's first message once
    // it listens, and again on one notification: the wired adapter's, after which it
    // reads the WiFi radio again.
    ExpectOk({"power", "DM9CE1", "D4"});
    auto texts = [this] {
        std::string trace = e2e::ReadFile(m_dir + "/trace");
        std::size_t count = 0;
        for (std::size_t at = 0; (at = trace.find("] SetWindowTextW(", at)) != std::string::npos; ++at)
            ++count;
        return count;
    };
    for (int i = 0; i < 500 && texts() < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(6u, texts());
    ExpectText(kStatus, "WiFi is enabled.");
    ExpectOk({"key", "esc"});
    ASSERT_EQ(2, m_program->Wait(10000));

    static const struct {
        const char* call;
        const char* detail;  // part of the same trace line
    } kOrder[] = {
        {"RegisterWindowMessageW", "(\"UWM_RADIO_STATE_CHANGED\")"},
        {"CoInitializeEx", "(0x00000000, 0x00000000)"},
        {"InitCommonControlsEx", "(8, 0x00000100)"},
        {"GetActiveWindow", "()"},
        {"FindResourceW", "\"#129\""},
        {"LoadResource", ""},
        {"CreateWindowExW", "\"Tarnvale\""},
        {"SetWindowPos", "-1, -1, 0x00000015)"},
        {"GetDlgItem", ", 1000)"},
        {"GetDlgItem", ", 1002)"},
        {"LoadImageW", "\"#128\", 1, 32, 32, 0x00000000)"},
        {"SendMessageW", ", 0x00000080, 0x00000001, "},
        {"LoadImageW", "\"#128\", 1, 16, 16, 0x00000000)"},
        {"SendMessageW", ", 0x00000080, 0x00000000, "},
        {"GetDevicePower", "AR6K_SD1"},
        {"SetWindowTextW", "\"WiFi is enabled.\")"},
        {"SetWindowTextW", "\"Disable\")"},
        {"CreateThread", ""},
        {"ShowWindow", ""},
        {"EndDialog", ", 2)"},
        {"DestroyWindow", ""},
        {"DialogBoxIndirectParamW", "= 0x00000002"},
        {"CoUninitialize", ""},
    };
    std::istringstream trace(e2e::ReadFile(m_dir + "/trace"));
    std::string rawLine;
    int number = 0;
    for (const auto& step : kOrder) {
        std::string head = std::string("] ") + step.call + "(";
        bool found = false;
        while (!found && std::getline(trace, rawLine)) {
            ++number;
            found = rawLine.find(head) != std::string::npos && rawLine.find(step.detail) != std::string::npos;
        }
        ASSERT_TRUE(found) << step.call << " " << step.detail << " not found after line " << number;
    }

    std::vector<call_trace::TraceLine> lines = call_trace::ReadTrace(m_dir + "/trace");
    std::string ui, worker;
    for (const call_trace::TraceLine& line : lines) {
        if (ui.empty() && line.call.rfind("CoInitializeEx(", 0) == 0) ui = line.thread;
        if (worker.empty() && line.call.rfind("CreateMsgQueue(", 0) == 0) worker = line.thread;
    }
    ASSERT_FALSE(ui.empty());
    ASSERT_FALSE(worker.empty());
    ASSERT_NE(ui, worker);

    // The records' sizes as the program passes them: the CE (ILP32) figures on a
    // 32-bit build, where the program is built for.
    const bool ilp32 = sizeof(void*) == 4;
    const std::size_t query = ilp32 ? 48 : 60;   // NDISUIO_QUERY_OID with an SSID answer
    const std::size_t request = ilp32 ? 8 : 16;  // NDISUIO_REQUEST_NOTIFICATION
    using call_trace::Sized;
    call_trace::CallMatcher m;
    // The wired adapter's probe fails (50), the wireless one's qualifies.
    call_trace::ExpectCalls(
        lines, ui, {"CreateEventW", "DeviceIoControl", "CreateThread"},
        {"CreateEventW($0, 1, 0, NULL) = $E",
         Sized("DeviceIoControl($U, 0x00120804, $P, %u, $P, %u, $#, $0) = 0x00000000 err=0x00000032 "
               "oid=0x0d010102 adapter=\"DM9CE1\"",
               query, query),
         Sized("DeviceIoControl($U, 0x00120804, $P, %u, $P, %u, $#, $0) = 0x00000001 oid=0x0d010102 "
               "adapter=\"AR6K_SD1\"",
               query, query),
         "CreateThread($0, 0, $P, $P, $0, $P) = $T"},
        m);
    // MSGQUEUEOPTIONS is 20 bytes and the queue takes 532-byte notifications.
    call_trace::ExpectCalls(
        lines, worker, {"CreateFileW", "CreateMsgQueue", "DeviceIoControl"},
        {"CreateFileW(\"UIO1:\", 0x80000000, 0x00000001, $0, 3, 0x00000080, $-1) = $D",
         "CreateMsgQueue(NULL, 20, 0x00000001, 0, 532, 1) = $Q",
         Sized("DeviceIoControl($D, 0x0012081c, $P, %u, $0, 0, 0, $0) = 0x00000001 queue=$Q types=$X",
               request),
         "DeviceIoControl($D, 0x00120820, $0, 0, $0, 0, 0, $0) = 0x00000001"},
        m);
    // The worker's first message, once it listens, then the notification: read
    // whole and reported to the dialog.
    call_trace::ExpectCalls(lines, worker, {"ReadMsgQueue", "PostMessageW"},
                            {"PostMessageW($W, $M, 0x00000000, 0x00000000) = 0x00000001",
                             "ReadMsgQueue($Q, $P, 532, 532, 0x00000000, 0x00000000) = 0x00000001",
                             "PostMessageW($W, $M, 0x00000000, 0x00000000) = 0x00000001"},
                            m);
    // Each source file that includes the dialog's header registers the message (one
    // id for the name). The dialog shows the radio's state at start and on each of
    // the two messages.
    const std::string power =
        "GetDevicePower(\"{98C5250D-C29A-4985-AE5F-AFE5367E5006}\\\\AR6K_SD1\", 0x00000001, $#) = 0x00000000";
    call_trace::ExpectCalls(lines, ui, {"RegisterWindowMessageW", "GetDevicePower", "SetWindowTextW"},
                            {"RegisterWindowMessageW(\"UWM_RADIO_STATE_CHANGED\") = $M",
                             "RegisterWindowMessageW(\"UWM_RADIO_STATE_CHANGED\") = $M", power,
                             "SetWindowTextW($S, \"WiFi is enabled.\") = 0x00000001",
                             "SetWindowTextW($B, \"Disable\") = 0x00000001", power,
                             "SetWindowTextW($S, \"WiFi is enabled.\") = 0x00000001",
                             "SetWindowTextW($B, \"Disable\") = 0x00000001", power,
                             "SetWindowTextW($S, \"WiFi is enabled.\") = 0x00000001",
                             "SetWindowTextW($B, \"Disable\") = 0x00000001"},
                            m);

    // The worker is stopped, and has cancelled and closed everything, inside the
    // window's destruction; the dialog object then closes the thread and the event.
    // A call's line is written when it returns: the driver closes its write end of
    // the queue inside the cancel.
    const std::vector<std::string> kShutdown = {
        "EndDialog($W, 2) = 0x00000001",
        "CloseMsgQueue($R) = 0x00000001",
        "DeviceIoControl($D, 0x00120820, $0, 0, $0, 0, 0, $0) = 0x00000001",
        "CloseMsgQueue($Q) = 0x00000001",
        "CloseHandle($D) = 0x00000001",
        "WaitForSingleObject($T, 0xffffffff) = 0x00000000",
        "DestroyWindow($W) = 0x00000001",
        "DialogBoxIndirectParamW($P, $0, $0) = 0x00000002",
        "CloseHandle($T) = 0x00000001",
        "CloseHandle($E) = 0x00000001",
        "CoUninitialize() = 0x00000000",
    };
    std::vector<call_trace::TraceLine> closing = lines;
    closing.erase(closing.begin(),
                  std::find_if(closing.begin(), closing.end(), [](const call_trace::TraceLine& line) {
                      return line.call.rfind("EndDialog(", 0) == 0;
                  }));
    call_trace::ExpectCalls(
        closing, "",
        {"EndDialog", "DeviceIoControl", "CloseMsgQueue", "CloseHandle", "WaitForSingleObject",
         "DestroyWindow", "DialogBoxIndirectParamW", "CoUninitialize"},
        kShutdown, m);
    // The stop event is reset when the monitor starts and set between the two on the
    // dialog's thread (the worker may write its lines before that call's own line).
    call_trace::ExpectCalls(
        lines, ui, {"EndDialog", "EventModify", "WaitForSingleObject"},
        {"EventModify($E, 0x00000002) = 0x00000001", "EndDialog($W, 2) = 0x00000001",
         "EventModify($E, 0x00000003) = 0x00000001", "WaitForSingleObject($T, 0xffffffff) = 0x00000000"},
        m);
}

}  // namespace
