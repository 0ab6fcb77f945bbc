// tarnvale on the headless display and the sim device, driven by cectl through
// its control socket, as a person or another program would drive it.
#include "ScratchDir.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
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
        if (HasFailure()) std::fprintf(stderr, "program's stderr:\n%s\n", e2e::ReadFile(m_dir + "/stderr").c_str());
    }
    support::ScratchDir m_scratch{"tarnvale-e2e"};

    std::vector<std::string> Env(const std::string& device = "sim") const {
        return {"CE_DISPLAY=headless", "CE_DEVICE=" + device, "CE_CONTROL=" + m_socket,
                "CE_TRACE=" + m_dir + "/trace"};
    }

    // Starts the program and waits until its dialog shows its first state and its
    // monitor listens (the trace shows the NDISUIO notification request): a change
    // made before that would never be reported.
    void Start(std::vector<std::string> env, const char* firstStatus) {
        m_program.reset(new Background({TARNVALE_EXE}, env, m_dir + "/stderr"));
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
        args.insert(args.begin(), {CECTL_EXE, "--socket", m_socket});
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

    std::string m_dir;
    std::string m_socket;
    std::unique_ptr<Background> m_program;
};

TEST_F(Tarnvale, ButtonAndOutsideChangesFlipBothTexts) {
    Start(Env(), "WiFi is enabled.");
    ExpectText(kToggle, "Disable");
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

TEST_F(Tarnvale, EscEndsTheProcessWithTwoAndRemovesTheSocket) {
    Start(Env(), "WiFi is enabled.");
    ExpectOk({"key", "esc"});
    EXPECT_EQ(2, m_program->Wait(10000));
    struct stat st;
    EXPECT_NE(0, ::lstat(m_socket.c_str(), &st)) << "socket file left behind";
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
        {"wait for a text that never comes", {"wait-text", "1000", "nope", "--timeout", "200"}, 1, "timed out"},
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
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(0u, line.rfind("error ", 0)) << line;

    ExpectOk({"click", std::to_string(kToggle)});
    ExpectText(kStatus, "WiFi is disabled.");
    ExpectOk({"key", "esc"});
    EXPECT_EQ(2, m_program->Wait(10000));
}

TEST_F(Tarnvale, StartUpRefusals) {
    static const struct {
        const char* what;
        std::vector<std::string> env;
        const char* reason;
    } kCases[] = {
        {"unknown device", {"CE_DISPLAY=headless", "CE_DEVICE=toaster"}, "CE_DEVICE"},
        {"missing profile", {"CE_DISPLAY=headless", "CE_DEVICE=sim:/nonexistent/profile.json"}, "CE_DEVICE"},
        {"unknown display", {"CE_DISPLAY=hologram", "CE_DEVICE=sim"}, "CE_DISPLAY"},
        {"control path too long", {"CE_DISPLAY=headless", "CE_CONTROL=/tmp/" + std::string(200, 'x')}, "CE_CONTROL"},
    };
    for (const auto& c : kCases) {
        Result r = e2e::Run({TARNVALE_EXE}, c.env);
        EXPECT_EQ(1, r.exitCode) << c.what;
        EXPECT_NE(std::string::npos, r.err.find(c.reason)) << c.what << ": " << r.err;
    }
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
    std::string line;
    int number = 0;
    for (const auto& step : kOrder) {
        std::string head = std::string("] ") + step.call + "(";
        bool found = false;
        while (!found && std::getline(trace, line)) {
            ++number;
            found = line.find(head) != std::string::npos && line.find(step.detail) != std::string::npos;
        }
        ASSERT_TRUE(found) << step.call << " " << step.detail << " not found after line " << number;
    }
}

}  // namespace
