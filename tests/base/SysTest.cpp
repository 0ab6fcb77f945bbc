// The retry of interrupted system calls: a real blocking read that a signal
// interrupts is read to its end; any other failure comes back at once.
#include "base/Sys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace {

void Nothing(int) {}

TEST(Sys, RetriesAReadThatASignalInterrupts) {
    struct sigaction action {};
    action.sa_handler = Nothing;  // no SA_RESTART: the blocked read fails with EINTR
    struct sigaction old {};
    ASSERT_EQ(0, ::sigaction(SIGUSR1, &action, &old));
    int pipe[2];
    ASSERT_EQ(0, ::pipe(pipe));
    std::atomic<int> tries{0};
    pthread_t reader = ::pthread_self();
    std::thread writer([&] {
        // Interrupts until the read has been tried again (or for 2 s), then writes.
        for (int i = 0; i < 400 && tries < 2; ++i) {
            ::pthread_kill(reader, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(1, ::write(pipe[1], "x", 1));
    });
    char byte = 0;
    ssize_t n = ce::sys::RetryOnEintr([&] {
        ++tries;
        return ::read(pipe[0], &byte, 1);
    });
    writer.join();
    EXPECT_EQ(1, n);
    EXPECT_EQ('x', byte);
    EXPECT_GE(tries, 2);
    ::close(pipe[0]);
    ::close(pipe[1]);
    ::sigaction(SIGUSR1, &old, nullptr);
}

TEST(Sys, ReturnsAnyOtherFailureWithItsError) {
    int tries = 0;
    errno = 0;
    EXPECT_EQ(-1, ce::sys::RetryOnEintr([&] {
        ++tries;
        return ::read(-1, nullptr, 0);
    }));
    EXPECT_EQ(EBADF, errno);
    EXPECT_EQ(1, tries);
}

}  // namespace
