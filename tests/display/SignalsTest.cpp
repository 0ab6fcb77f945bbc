// The terminal display's signal handling, without a terminal: the terminal's
// signals are noted for the UI thread, a second interrupt or a crash calls the
// layer's hook (which removes the control socket; here: writes END to a pipe),
// puts the terminal back (here: writes the reset bytes to the pipe) and ends the
// process as the signal would.
#include "display/TerminalSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ce::display {
namespace {

int g_hookFd = -1;
void WriteEnd() { [[maybe_unused]] ssize_t n = ::write(g_hookFd, "END", 3); }

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

class TerminalSignals : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "fast");  // the child must write to this pipe
        ASSERT_EQ(0, ::pipe2(m_terminal, O_NONBLOCK));
    }
    void TearDown() override {
        signals::Disarm();
        signals::Uninstall();
        signals::OnEnd(nullptr);
        ::close(m_terminal[0]);
        ::close(m_terminal[1]);
    }
    void InstallAndArm() {
        std::string error;
        if (!signals::Install(&error)) std::abort();
        g_hookFd = m_terminal[1];
        signals::OnEnd(WriteEnd);
        signals::Arm(m_terminal[1], termios{}, "RESET");
    }
    std::string WrittenToTerminal() {
        char buffer[64];
        ssize_t n = ::read(m_terminal[0], buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

    int m_terminal[2] = {-1, -1};
};

TEST_F(TerminalSignals, TerminalSignalsAreNotedInOrderForTheUiThread) {
    InstallAndArm();
    EXPECT_FALSE(Readable(signals::Fd()));
    for (int sig : {SIGWINCH, SIGHUP, SIGINT, SIGHUP, SIGCONT}) ::raise(sig);
    EXPECT_TRUE(Readable(signals::Fd()));
    EXPECT_EQ((std::vector<int>{SIGWINCH, SIGHUP, SIGINT, SIGHUP, SIGCONT}), signals::Take());
    EXPECT_FALSE(Readable(signals::Fd()));
    EXPECT_EQ("", WrittenToTerminal());  // nothing was reset: the process goes on
}

TEST_F(TerminalSignals, AnInterruptTheProgramCannotAnswerEndsItWithTheTerminalBack) {
    struct Case {
        const char* what;
        int sig;
        bool closeRequested;  // the first one already went to the program as a close
    } cases[] = {
        {"second Ctrl-C before the first was read", SIGINT, false},
        {"second SIGTERM before the first was read", SIGTERM, false},
        {"Ctrl-C after the close request", SIGINT, true},
        {"SIGTERM after the close request", SIGTERM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                InstallAndArm();
                if (c.closeRequested) {
                    ::raise(c.sig);
                    signals::Take();
                    signals::CloseRequested();
                } else {
                    ::raise(c.sig);
                }
                ::raise(c.sig);
                std::exit(0);
            },
            ::testing::KilledBySignal(c.sig), "");
        EXPECT_EQ("ENDRESET", WrittenToTerminal());
    }
}

TEST_F(TerminalSignals, HangUpsAreAlwaysNotedNeverForced) {
    InstallAndArm();
    signals::CloseRequested();
    ::raise(SIGHUP);
    ::raise(SIGHUP);
    EXPECT_EQ((std::vector<int>{SIGHUP, SIGHUP}), signals::Take());
    EXPECT_EQ("", WrittenToTerminal());
}

void ExitWith42(int) { ::_exit(42); }

TEST_F(TerminalSignals, ACrashPutsTheTerminalBackThenTakesItsCourse) {
    // The course it would have taken: the default action ...
    EXPECT_EXIT(
        {
            InstallAndArm();
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ("ENDRESET", WrittenToTerminal());
    // ... or the handler that was there before (a sanitizer's, say).
    EXPECT_EXIT(
        {
            ::signal(SIGSEGV, ExitWith42);
            InstallAndArm();
            ::raise(SIGSEGV);
            std::exit(0);
        },
        ::testing::ExitedWithCode(42), "");
    EXPECT_EQ("ENDRESET", WrittenToTerminal());
}

// Ctrl+\ comes from the kernel (SI_KERNEL), no process sent it: handled, it is
// gone, so the handler raises it again as it does one a process sent.
TEST_F(TerminalSignals, AQuitTypedOnTheTerminalPutsItBackAndEndsTheProcess) {
    EXPECT_EXIT(
        {
            InstallAndArm();
            int master = ::posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::setsid() < 0)
                std::exit(3);
            if (::open(::ptsname(master), O_RDWR) < 0) std::exit(3);  // the controlling terminal
            rlimit noCore = {};
            ::setrlimit(RLIMIT_CORE, &noCore);
            if (::write(master, "\x1c", 1) != 1) std::exit(3);
            for (int i = 0; i < 500; ++i) ::usleep(10000);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGQUIT), "");
    EXPECT_EQ("ENDRESET", WrittenToTerminal());
}

TEST_F(TerminalSignals, DisarmedNothingIsWrittenToTheTerminal) {
    EXPECT_EXIT(
        {
            InstallAndArm();
            signals::Disarm();
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ("END", WrittenToTerminal());
}

}  // namespace
}  // namespace ce::display
