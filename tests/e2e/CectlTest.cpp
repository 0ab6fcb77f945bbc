// cectl against programs that misbehave: replies with terminal controls in them,
// a listener of another user, a listener that never accepts.
#include "ScratchDir.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using e2e::Result;

// The path must fit `sun_path` with its terminating NUL, since `snprintf` cuts a longer one short.
// `{}` zeroes the rest of the structure, which `bind` and `connect` receive at full size.
sockaddr_un Address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return address;
}

// Returns a listening descriptor the caller must close, or -1 with nothing left open. `bind`
// creates the socket file and fails if the path exists, so a test that listens twice on one path
// unlinks it in between.
int Listen(const std::string& path, int backlog) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = Address(path);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one request line from `fd`; false when the peer closed first.
bool ReadRequest(int fd) {
    for (;;) {
        // The ten seconds apply to each byte, not to the whole line. A time-out gives false too,
        // so a silent peer cannot hold the thread for good.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return false;
        char c;
        if (::recv(fd, &c, 1, 0) <= 0) return false;
        if (c == '\n') return true;
    }
}

// A program that gives one reply to every request of one connection.
class FakeProgram {
public:
    // The socket listens before the thread starts, so cectl can connect as soon as the constructor
    // returns. If `Listen` failed, `poll` ignores the negative descriptor and the thread ends
    // after its ten seconds; tests check `Listening()` first.
    FakeProgram(const std::string& path, std::string reply) : m_listener(Listen(path, 4)) {
        m_thread = std::thread([this, reply] {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1) return;  // cectl never came
            int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::string line = reply + "\n";
            // One reply goes out per request line until cectl closes the connection.
            // `MSG_NOSIGNAL` turns a write to a closed peer into an error; a SIGPIPE would end the
            // whole test process.
            while (ReadRequest(fd))
                if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) break;
            ::close(fd);
        });
    }
    ~FakeProgram() {
        // The thread uses `m_listener`, so it must have ended before the descriptor is closed.
        m_thread.join();
        ::close(m_listener);
    }
    bool Listening() const { return m_listener >= 0; }

private:
    int m_listener;
    std::thread m_thread;
};

class Cectl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE("", m_scratch.Path());
        m_dir = m_scratch.Path();
        m_socket = m_scratch.File("control.sock");
    }
    support::ScratchDir m_scratch{"cectl-test"};
    Result Run(std::vector<std::string> args) const {
        args.insert(args.begin(), {CECTL_EXE, "--socket", m_socket});
        return e2e::Run(args, {});
    }

    std::string m_dir;
    std::string m_socket;
};

TEST_F(Cectl, HelpListsEveryCommand) {
    Result help = e2e::Run({CECTL_EXE, "--help"}, {});
    EXPECT_EQ(0, help.exitCode);
    EXPECT_EQ("", help.err);
    // The newline and two blanks in the search demand that each entry begins its own indented
    // line; a mention inside other text does not count.
    for (const char* command : {"windows", "click ID", "key esc|enter|space|tab", "close", "adapters",
                                "power NAME D0..D4", "wait-text ID TEXT", "--socket PATH"})
        EXPECT_NE(std::string::npos, help.out.find(std::string("\n  ") + command)) << command;

    Result version = e2e::Run({CECTL_EXE, "--version"}, {});
    EXPECT_EQ(0, version.exitCode);
    EXPECT_EQ("cectl " CECTL_VERSION "\n", version.out);

    // Not alone, --help is a word like any other: a usage error.
    Result usage = Run({"--help"});
    EXPECT_EQ(2, usage.exitCode);
    EXPECT_NE(std::string::npos, usage.err.find("unknown command '--help'")) << usage.err;
}

TEST_F(Cectl, ReplyTextIsEscapedInMessages) {
    static const struct {
        const char* what;
        std::vector<std::string> args;
        std::string reply;
        int exitCode;
        std::string err;
    } kCases[] = {
        {"colour and bell in a reason", {"close"}, "error \x1b[31mred\x07", 1, "cectl: \\x1b[31mred\\x07\n"},
        {"UTF-8 kept, C1 control and stray byte escaped",
         {"close"},
         "error caf\xc3\xa9 \xc2\x9b"
         "2J \xff",
         1,
         "cectl: caf\xc3\xa9 \\xc2\\x9b2J \\xff\n"},
        {"malformed reply",
         {"close"},
         "hello\x1b]0;title\x07",
         2,
         "cectl: malformed reply: hello\\x1b]0;title\\x07\n"},
        {"text shown by a timed-out wait",
         {"wait-text", "1000", "x", "--timeout", "0"},
         R"(ok [{"id":1000,"text":"a\u001bb\r"}])",
         1,
         "cectl: timed out after 0 ms: control 1000 shows \"a\\x1bb\\x0d\"\n"},
    };
    for (const auto& c : kCases) {
        FakeProgram program(m_socket, c.reply);
        ASSERT_TRUE(program.Listening()) << c.what;
        Result r = Run(c.args);
        EXPECT_EQ(c.exitCode, r.exitCode) << c.what;
        EXPECT_EQ(c.err, r.err) << c.what;
        ::unlink(m_socket.c_str());
    }
}

TEST_F(Cectl, ListenerOfAnotherUserGetsNoRequest) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    // The child gives up root before it binds, so the directory must belong to its new user for
    // the socket file to be made there.
    ASSERT_EQ(0, ::chown(m_dir.c_str(), 65534, 65534));
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // The groups go first: without user 0 the process could no longer change them. `_exit`
        // keeps the forked copy from running the test process's exit handlers and destructors.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) _exit(10);
        int listener = Listen(m_socket, 4);
        if (listener < 0) _exit(11);
        // Sent only once the socket listens, so the parent does not start cectl too early.
        if (::write(ready[1], "r", 1) != 1) _exit(12);
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) _exit(13);
        char c;
        _exit(::recv(fd, &c, 1, 0) == 0 ? 0 : 14);  // closed without a request
    }
    ::close(ready[1]);
    char c;
    // With the parent's write end closed, a child that fails in its setup gives end of file here,
    // and the test fails instead of hanging.
    ASSERT_EQ(1, ::read(ready[0], &c, 1));
    ::close(ready[0]);
    Result r = Run({"power", "AR6K_SD1", "D4"});
    EXPECT_EQ(2, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("runs as user 65534")) << r.err;
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "10-13: setup, 14: a request was sent";
}

// A program whose backlog is full and that never accepts: cectl gives up.
TEST_F(Cectl, ListenerThatNeverAcceptsEndsInATimeOut) {
    int listener = Listen(m_socket, 0);
    ASSERT_GE(listener, 0);
    std::vector<int> waiting;
    sockaddr_un address = Address(m_socket);
    for (;;) {
        // Non-blocking, so a full backlog shows as EAGAIN; a blocking `connect` would wait here
        // for an `accept` that never comes.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // Saved at once, as `close` may change `errno`.
            int error = errno;
            ::close(fd);
            ASSERT_EQ(EAGAIN, error) << std::strerror(error);
            break;
        }
        waiting.push_back(fd);
        // Bounds the loop should the backlog never fill.
        ASSERT_LT(waiting.size(), 64u);
    }
    Result r = Run({"windows"});
    EXPECT_EQ(2, r.exitCode) << "-1: cectl still blocked when it was killed";
    EXPECT_NE(std::string::npos, r.err.find("connect timed out")) << r.err;
    for (int fd : waiting) ::close(fd);
    ::close(listener);
}

// A reply line is taken up to a cap far above any real one (a long one passes);
// a program that sends without end is cut off there, not waited for.
TEST_F(Cectl, AReplyWithoutEndIsCutOffAtTheCap) {
    {
        const std::string payload(1 << 20, 'x');
        FakeProgram program(m_socket, "ok " + payload);
        ASSERT_TRUE(program.Listening());
        Result r = Run({"windows"});
        EXPECT_EQ(0, r.exitCode) << r.err;
        EXPECT_EQ(payload + "\n", r.out);
        ::unlink(m_socket.c_str());
    }
    int listener = Listen(m_socket, 4);
    ASSERT_GE(listener, 0);
    std::thread program([listener] {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) return;  // cectl never came
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        // No newline, so the line never ends. A chunk is 65,539 bytes: 255 of them make
        // 16,712,445, and the 256th passes 16 MiB (16,777,216).
        const std::string chunk = "ok " + std::string(64 * 1024, 'x');
        if (ReadRequest(fd))
            while (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
            }
        ::close(fd);
    });
    Result r = Run({"windows"});
    // The sender stops only when its `send` fails, which happens once cectl has closed its end, so
    // the join comes after the run.
    program.join();
    ::close(listener);
    EXPECT_EQ(2, r.exitCode);
    EXPECT_EQ("cectl: the program's reply is longer than 16 MiB; not taken\n", r.err);
}

}  // namespace
