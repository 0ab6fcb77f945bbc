// CE_TRACE: the test runs itself again with CE_TRACE pointing at a file and
// checks the lines the calls wrote.
#include "Emulator.h"
#include "KernelTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Checks the call trace by running traced code in a separate process and examining the file it
// leaves. TraceChild.MakesCalls is the traced program; it is skipped unless an environment
// variable is set, which Trace.WritesOneLinePerCall does when it spawns this same binary. The
// parent then searches the file for one pattern per expected line. The death test instead limits
// the file size in its child, so that writing the trace fails partway.
extern char** environ;

TEST(TraceChild, MakesCalls) {
    if (std::getenv("KERNEL_TRACE_CHILD") == nullptr)
        GTEST_SKIP() << "runs inside Trace.WritesOneLinePerCall";
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetEvent(event);
    WaitForSingleObject(event, 0);
    CloseHandle(event);
    // Fails on purpose, so that the trace has a line with an err= part.
    CloseHandle(nullptr);
    CreateFileW(u"NOPE1:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                nullptr);
    HANDLE thread = kerneltest::StartThread([] {
        Sleep(0);
        return DWORD(0);
    });
    // Joined so that the thread's Sleep has been called before the process ends.
    kerneltest::JoinThread(thread);
}

TEST(Trace, WritesOneLinePerCall) {
    char path[] = "/tmp/kernel-trace-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp has created the file and filled in the name; only the path is needed from here on.
    close(fd);
    std::string traceVar = std::string("CE_TRACE=") + path;
    std::string childVar = "KERNEL_TRACE_CHILD=1";
    // Under a cross build the child runs through the same emulator as this test.
    std::vector<std::string> args = support::EmulatorWords();
    char self[4096] = {};
    // readlink adds no terminating zero. The zeroed buffer and the size less one keep self a valid
    // string.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    args.push_back(self);
    args.push_back("--gtest_filter=TraceChild.MakesCalls");
    std::vector<char*> argv;
    // The pointers are taken after the last push_back into args, since growth could move the
    // strings.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<char*> env = {&traceVar[0], &childVar[0]};
    // An inherited CE_TRACE is dropped, so the child sees only the value set above.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "CE_TRACE=", 9) != 0) env.push_back(*e);
    env.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does no PATH search and returns the error number itself, hence the comparison
    // with 0.
    ASSERT_EQ(0, posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), env.data()));
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    std::remove(path);
    std::string trace = text.str();
    const char* expected[] = {
        R"(\[T1\] CreateEventW\(0x00000000, 1, 0, NULL\) = (0x[0-9a-f]{8})\n)",
        R"(\[T1\] SetEvent\(0x[0-9a-f]{8}\) = 0x00000001\n)",
        R"(\[T1\] WaitForSingleObject\(0x[0-9a-f]{8}, 0x00000000\) = 0x00000000\n)",
        R"(\[T1\] CloseHandle\(0x00000000\) = 0x00000000 err=0x00000006\n)",
        R"(\[T1\] CreateFileW\("NOPE1:", 0x80000000, 0x00000001, 0x00000000, 3, 0x00000080, 0x00000000\) = 0x[f]{8,16} err=0x00000002\n)",
        R"(\[T1\] CreateThread\(0x00000000, 0, 0x[0-9a-f]+, 0x[0-9a-f]+, 0x00000000, 0x00000000\) = 0x[0-9a-f]{8}\n)",
        R"(\[T([2-9]|[1-9][0-9]+)\] Sleep\(0\) = 0x00000000\n)",
    };
    // Each pattern is searched for in the whole trace, so the order of lines is not checked. The
    // Sleep pattern accepts T2 and up but not T1, which shows that the second thread has its own
    // number.
    for (const char* line : expected)
        EXPECT_TRUE(std::regex_search(trace, std::regex(line))) << "no line matching " << line << " in\n"
                                                                << trace;
}

// A write that fails once the trace has started (here the file size limit) is
// said once on stderr, the program runs on, and nothing is written after it.
TEST(TraceDeathTest, AWriteErrorIsReportedOnceAndEndsTheTrace) {
    char path[] = "/tmp/kernel-trace-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const rlim_t kLimit = 512;
    // The statement runs in a child process, so the limit, the ignored signal and the variable
    // don't reach other tests. With SIGXFSZ ignored, a write past the limit fails with an error
    // and doesn't kill the process. A line takes at least 57 characters in the form matched above,
    // so 100 calls far exceed 512 bytes. Exit code 0 requires that the last CloseHandle still sets
    // its error after the trace has stopped.
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = kLimit;
            setrlimit(RLIMIT_FSIZE, &limit);
            setenv("CE_TRACE", path, 1);
            for (int i = 0; i < 100; ++i) CloseHandle(nullptr);
            SetLastError(0xdeadbeef);
            CloseHandle(nullptr);
            std::exit(GetLastError() == ERROR_INVALID_HANDLE ? 0 : 3);
        },
        ::testing::ExitedWithCode(0),
        "^CE_TRACE: /tmp/kernel-trace-[^:]*: cannot write: File too large; tracing stops here\n$");
    struct stat st;
    ASSERT_EQ(0, stat(path, &st));
    EXPECT_EQ(static_cast<off_t>(kLimit), st.st_size) << "lines up to the limit, none after";
    std::remove(path);
}
