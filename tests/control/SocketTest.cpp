// The control socket: who may connect, what happens to the socket file, and that
// no peer's input or silence gets in the way of the answers.
#include "ScratchDir.h"
#include "control/ControlSocket.h"
#include "control/ControlProtocol.h"
#include "testing/SimControl.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ce::control::ControlServer;

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

sockaddr_un Address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

int Connect(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = Address(path);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SendAll(int fd, const std::string& data) {
    for (std::size_t sent = 0; sent < data.size();) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        ASSERT_GT(n, 0) << std::strerror(errno);
        sent += static_cast<std::size_t>(n);
    }
}

// One reply line; "<timeout>" or "<eof>" when none comes.
std::string ReadLine(int fd, int timeoutMs = 5000) {
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return "<timeout>";
        char c;
        ssize_t n = ::recv(fd, &c, 1, 0);
        if (n <= 0) return "<eof>";
        if (c == '\n') return line;
        line += c;
    }
}

class ControlSocket : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE("", m_scratch.Path());
        m_dir = m_scratch.Path();
        m_path = m_scratch.File("control.sock");
    }
    support::ScratchDir m_scratch{"control-test"};
    std::string m_dir;
    std::string m_path;
};

TEST_F(ControlSocket, SocketFileIsPrivateAndRemovedOnStop) {
    mode_t saved = ::umask(0);  // the server must not depend on the caller's umask
    ControlServer server;
    std::string error;
    ASSERT_TRUE(server.Start(m_path, &error)) << error;
    ::umask(saved);
    struct stat st;
    ASSERT_EQ(0, ::lstat(m_path.c_str(), &st));
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ(::geteuid(), st.st_uid);
    std::string lock = m_path + ".lock";
    EXPECT_NE(0, ::lstat(lock.c_str(), &st)) << "lock file left after Start";

    server.Stop();
    EXPECT_NE(0, ::lstat(m_path.c_str(), &st));
    EXPECT_NE(0, ::lstat(lock.c_str(), &st));
    server.Stop();
}

TEST_F(ControlSocket, LiveSocketIsNotStolen) {
    ControlServer first;
    std::string error;
    ASSERT_TRUE(first.Start(m_path, &error)) << error;

    ControlServer second;
    EXPECT_FALSE(second.Start(m_path, &error));
    EXPECT_NE(std::string::npos, error.find("another running process")) << error;
    second.Stop();

    Fd client(Connect(m_path));
    ASSERT_GE(client.Get(), 0);
    SendAll(client.Get(), "frobnicate\n");
    EXPECT_EQ(0u, ReadLine(client.Get()).rfind("error unknown request", 0));
}

TEST_F(ControlSocket, StaleSocketIsReplaced) {
    {
        Fd dead(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address = Address(m_path);
        ASSERT_EQ(0, ::bind(dead.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address));
    }
    ControlServer server;
    std::string error;
    ASSERT_TRUE(server.Start(m_path, &error)) << error;
    Fd client(Connect(m_path));
    ASSERT_GE(client.Get(), 0);
    SendAll(client.Get(), "close\n");
    EXPECT_EQ("error no active dialog", ReadLine(client.Get()));
}

TEST_F(ControlSocket, StartRefusals) {
    std::string error;
    {
        int file = ::open(m_path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(file, 0);
        ::close(file);
        ControlServer server;
        EXPECT_FALSE(server.Start(m_path, &error));
        EXPECT_NE(std::string::npos, error.find("not a socket")) << error;
        struct stat st;
        EXPECT_EQ(0, ::lstat(m_path.c_str(), &st)) << "a file that is not a socket was removed";
        EXPECT_NE(0, ::lstat((m_path + ".lock").c_str(), &st)) << "lock file left behind";
        ::unlink(m_path.c_str());
    }
    {
        // A lock file that is a link could make us create or lock a file elsewhere.
        std::string target = m_dir + "/target";
        ASSERT_EQ(0, ::symlink(target.c_str(), (m_path + ".lock").c_str()));
        ControlServer server;
        EXPECT_FALSE(server.Start(m_path, &error));
        EXPECT_NE(std::string::npos, error.find(".lock")) << error;
        struct stat st;
        EXPECT_NE(0, ::lstat(target.c_str(), &st)) << "the link was followed";
        EXPECT_NE(0, ::lstat(m_path.c_str(), &st)) << "listening without the lock";
        ::unlink((m_path + ".lock").c_str());
    }
    static const struct {
        const char* what;
        std::string path;
    } kPaths[] = {
        {"empty", ""},
        {"longer than sun_path", "/tmp/" + std::string(200, 'x')},
        {"directory missing", "/nonexistent-dir/control.sock"},
    };
    for (const auto& p : kPaths) {
        ControlServer server;
        error.clear();
        EXPECT_FALSE(server.Start(p.path, &error)) << p.what;
        EXPECT_FALSE(error.empty()) << p.what;
    }
}

TEST_F(ControlSocket, BadLinesLeaveTheConnectionUsable) {
    ControlServer server;
    std::string error;
    ASSERT_TRUE(server.Start(m_path, &error)) << error;
    Fd client(Connect(m_path));
    ASSERT_GE(client.Get(), 0);

    static const struct {
        const char* what;
        std::string sent;
        std::string reply;  // beginning of the reply
    } kCases[] = {
        {"overlong line", std::string(ControlServer::kMaxLine + 1, 'a') + "\n", "error line too long"},
        {"overlong line in pieces", std::string(3 * ControlServer::kMaxLine, 'b') + "\n",
         "error line too long"},
        {"empty line", "\n", "error empty request"},
        {"nul bytes", std::string("\0\0\0\n", 4), "error unknown request"},
        {"binary", "\xff\xfe\xfd\n", "error unknown request"},
        {"crlf", "close\r\n", "error no active dialog"},
        {"line at the limit", std::string(ControlServer::kMaxLine, 'c') + "\n", "error unknown request"},
    };
    for (const auto& c : kCases) {
        SendAll(client.Get(), c.sent);
        EXPECT_EQ(0u, ReadLine(client.Get()).rfind(c.reply, 0)) << c.what;
        SendAll(client.Get(), "close\n");
        EXPECT_EQ("error no active dialog", ReadLine(client.Get())) << "after " << c.what;
    }
}

TEST_F(ControlSocket, PipelinedRequestsAreAnsweredInOrder) {
    ControlServer server;
    std::string error;
    ASSERT_TRUE(server.Start(m_path, &error)) << error;
    Fd client(Connect(m_path));
    ASSERT_GE(client.Get(), 0);
    SendAll(client.Get(), "close\nkey f1\npower NOPE D0\n");
    EXPECT_EQ("error no active dialog", ReadLine(client.Get()));
    EXPECT_EQ(0u, ReadLine(client.Get()).rfind("error unknown key", 0));
    EXPECT_EQ("error unknown adapter NOPE", ReadLine(client.Get()));

    // A last request without its newline is answered once the peer stops writing.
    SendAll(client.Get(), "close");
    ::shutdown(client.Get(), SHUT_WR);
    EXPECT_EQ("error no active dialog", ReadLine(client.Get()));
    EXPECT_EQ("<eof>", ReadLine(client.Get()));
}

TEST_F(ControlSocket, PeerThatNeverReadsDoesNotBlockOthers) {
    ControlServer server;
    std::string error;
    ASSERT_TRUE(server.Start(m_path, &error)) << error;
    Fd silent(Connect(m_path));
    ASSERT_GE(silent.Get(), 0);
    // Far more replies than the socket buffers and the server's bound hold.
    std::string flood;
    while (flood.size() < 4 * 1024 * 1024) flood += "close\n";
    ::fcntl(silent.Get(), F_SETFL, O_NONBLOCK);
    std::size_t sent = 0;
    while (sent < flood.size()) {
        ssize_t n = ::send(silent.Get(), flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server stopped reading from it: good
        sent += static_cast<std::size_t>(n);
    }
    EXPECT_LT(sent, flood.size());

    Fd other(Connect(m_path));
    ASSERT_GE(other.Get(), 0);
    SendAll(other.Get(), "close\n");
    EXPECT_EQ("error no active dialog", ReadLine(other.Get()));

    // Many peers at once, each answered.
    Fd a(Connect(m_path)), b(Connect(m_path));
    SendAll(a.Get(), "key f1\n");
    SendAll(b.Get(), "close\n");
    EXPECT_EQ("error no active dialog", ReadLine(b.Get()));
    EXPECT_EQ(0u, ReadLine(a.Get()).rfind("error unknown key", 0));
}

// A stable identity of the file at a path: (device, inode), or (0, 0) when there is none.
std::pair<dev_t, ino_t> Identity(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
}

// A listener that accepts nothing, with every connection its backlog holds taken.
struct FullListener {
    explicit FullListener(const std::string& path) : listener(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address = Address(path);
        bound = ::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(listener.Get(), 0) == 0;
        while (bound && waiting.size() < 64) {
            auto fd = std::make_unique<Fd>(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
            if (::connect(fd->Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                full = errno == EAGAIN;
                break;
            }
            waiting.push_back(std::move(fd));
        }
    }
    Fd listener;
    std::vector<std::unique_ptr<Fd>> waiting;
    bool bound = false;
    bool full = false;
};

TEST_F(ControlSocket, SocketsThatMayBeInUseAreLeftAlone) {
    static const struct {
        const char* what;
        bool needsRoot;
        std::function<std::shared_ptr<void>(const std::string& path)> make;
        const char* reason;
    } kCases[] = {
        {"live listener with a full backlog", false,
         [](const std::string& path) -> std::shared_ptr<void> {
             auto holder = std::make_shared<FullListener>(path);
             EXPECT_TRUE(holder->bound && holder->full);
             return holder;
         },
         "another running process"},
        {"dead socket of another user", true,
         [](const std::string& path) -> std::shared_ptr<void> {
             Fd dead(::socket(AF_UNIX, SOCK_STREAM, 0));
             sockaddr_un address = Address(path);
             EXPECT_EQ(0, ::bind(dead.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address));
             EXPECT_EQ(0, ::lchown(path.c_str(), 65534, 65534));
             return nullptr;
         },
         "another user"},
    };
    for (const auto& c : kCases) {
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("skipped without root: %s\n", c.what);
            continue;
        }
        std::shared_ptr<void> holder = c.make(m_path);
        auto before = Identity(m_path);
        ASSERT_NE(0u, before.second) << c.what;
        ControlServer server;
        std::string error;
        EXPECT_FALSE(server.Start(m_path, &error)) << c.what;
        EXPECT_NE(std::string::npos, error.find(c.reason)) << c.what << ": " << error;
        EXPECT_EQ(before, Identity(m_path)) << c.what << ": the socket file was replaced";
        holder.reset();
        ::unlink(m_path.c_str());
    }
}

// A connect that fails for another reason than a refusal says nothing about the
// listener: here the owner has no write permission on a live socket (EACCES).
TEST_F(ControlSocket, SocketThatCannotBeProbedIsLeftAlone) {
    if (::geteuid() == 0) {
        ASSERT_EQ(0, ::chown(m_dir.c_str(), 65534, 65534));
    }
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 &&
            (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
            _exit(10);
        int live = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = Address(m_path);
        if (::bind(live, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(live, 4) != 0 || ::chmod(m_path.c_str(), 0) != 0)
            _exit(11);
        auto before = Identity(m_path);
        ControlServer server;
        std::string error;
        if (server.Start(m_path, &error)) _exit(12);
        if (error.find("cannot tell") == std::string::npos) _exit(13);
        if (Identity(m_path) != before) _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status))
        << "10/11: setup, 12: started, 13: another reason, 14: the socket file was replaced";
}

// Another server between its check of the socket file and its listen holds the
// lock: its socket refuses connections like a dead one, and must be left alone.
TEST_F(ControlSocket, SocketOfAServerStillStartingIsLeftAlone) {
    Fd starting(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address = Address(m_path);
    ASSERT_EQ(0, ::bind(starting.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address));
    auto before = Identity(m_path);
    {
        Fd lock(::open((m_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_EQ(0, ::flock(lock.Get(), LOCK_EX));
        ControlServer server;
        std::string error;
        EXPECT_FALSE(server.Start(m_path, &error));
        EXPECT_NE(std::string::npos, error.find(".lock")) << error;
        EXPECT_EQ(before, Identity(m_path)) << "a socket under another server's lock was replaced";
    }
    // Without the lock, a socket of ours that refuses connections is a dead one.
    ControlServer server;
    std::string error;
    ASSERT_TRUE(server.Start(m_path, &error)) << error;
    EXPECT_NE(before, Identity(m_path));
}

TEST_F(ControlSocket, StopRemovesOnlyItsOwnSocketFile) {
    ControlServer server;
    std::string error;
    ASSERT_TRUE(server.Start(m_path, &error)) << error;
    // Someone removes the file and another server takes the path.
    ASSERT_EQ(0, ::unlink(m_path.c_str()));
    ControlServer other;
    ASSERT_TRUE(other.Start(m_path, &error)) << error;
    auto others = Identity(m_path);
    server.Stop();
    EXPECT_EQ(others, Identity(m_path)) << "Stop removed a socket file it did not make";
    Fd client(Connect(m_path));
    ASSERT_GE(client.Get(), 0);
    SendAll(client.Get(), "close\n");
    EXPECT_EQ("error no active dialog", ReadLine(client.Get()));
}

// Far more replies than the server holds for a peer, from requests that fit in
// one read, and the peer's write side closed before it reads any: every request
// is still answered, in order.
TEST_F(ControlSocket, HalfClosedPeerGetsEveryReply) {
    std::vector<ce::AdapterInfo> adapters(20);
    for (std::size_t i = 0; i < adapters.size(); ++i) adapters[i].name = "ADAPTER" + std::to_string(i);
    ce::sim::SetAdapters(adapters);
    const std::string listing = ce::control::HandleRequest("adapters");
    ASSERT_GT(listing.size(), 900u);

    ControlServer server;
    std::string error;
    ASSERT_TRUE(server.Start(m_path, &error)) << error;
    Fd client(Connect(m_path));
    ASSERT_GE(client.Get(), 0);
    const int kRequests = 3000;
    auto expected = [&](int i) {
        return i % 10 == 0 ? "error unknown adapter N" + std::to_string(i) : listing;
    };
    std::thread writer([&] {
        std::string requests;
        for (int i = 0; i < kRequests; ++i)
            requests += i % 10 == 0 ? "power N" + std::to_string(i) + " D0\n" : "adapters\n";
        SendAll(client.Get(), requests);
        ::shutdown(client.Get(), SHUT_WR);
    });
    std::string replies;
    for (;;) {
        pollfd p{client.Get(), POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        char buffer[65536];
        ssize_t n = ::recv(client.Get(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        replies.append(buffer, static_cast<std::size_t>(n));
    }
    writer.join();
    ce::sim::Reset();
    std::istringstream lines(replies);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        ASSERT_EQ(expected(count), line) << "reply " << count;
    EXPECT_EQ(kRequests, count);
}

// When accept runs out of descriptors the connection waits; it is served as soon
// as one is free again.
TEST_F(ControlSocket, ConnectionsWaitOutTheDescriptorLimit) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ControlServer server;
        std::string error;
        if (!server.Start(m_path, &error)) _exit(10);
        int first = Connect(m_path);
        if (first < 0) _exit(11);
        SendAll(first, "close\n");
        if (ReadLine(first) != "error no active dialog") _exit(12);  // accepted
        int second = ::socket(AF_UNIX, SOCK_STREAM, 0);
        int lowestFree = ::fcntl(second, F_DUPFD, 0);
        if (second < 0 || lowestFree < 0) _exit(13);
        ::close(lowestFree);
        rlimit limit{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(14);
        sockaddr_un address = Address(m_path);
        if (::connect(second, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(15);
        SendAll(second, "close\n");
        if (ReadLine(second, 300) != "<timeout>") _exit(16);  // no descriptor to accept it with
        ::close(first);                                       // the server closes its end and has one again
        if (ReadLine(second) != "error no active dialog") _exit(17);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "10-15: setup, 16: served without a descriptor, 17: never served";
}

TEST_F(ControlSocket, PeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    ControlServer server;
    std::string error;
    ASSERT_TRUE(server.Start(m_path, &error)) << error;
    // Let the other user reach the socket file, so that only the peer check stands in its way.
    ASSERT_EQ(0, ::chmod(m_dir.c_str(), 0755));
    ASSERT_EQ(0, ::chmod(m_path.c_str(), 0666));

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) _exit(10);
        int fd = Connect(m_path);
        if (fd < 0) _exit(11);
        std::string request = "close\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
            // A refused peer may find the connection closed already.
        }
        std::string first = ReadLine(fd);
        if (first != "error permission denied") _exit(12);
        if (ReadLine(fd) != "<eof>") _exit(13);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "10/11: setup, 12: no refusal, 13: connection kept open";

    Fd own(Connect(m_path));
    SendAll(own.Get(), "close\n");
    EXPECT_EQ("error no active dialog", ReadLine(own.Get()));
}

// A file of the user's named like the lock (CE_CONTROL=dir/Cargo and dir/Cargo.lock)
// is locked as it is and never removed or changed, whether the start works or not.
TEST_F(ControlSocket, ALockFileThatWasThereStays) {
    const std::string lock = m_path + ".lock";
    const std::string content = "# the user's own file\n[[package]]\n";
    auto write = [&] {
        Fd file(::open(lock.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644));
        ASSERT_GE(file.Get(), 0);
        ASSERT_EQ(static_cast<ssize_t>(content.size()), ::write(file.Get(), content.data(), content.size()));
    };
    auto read = [&] {
        Fd file(::open(lock.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.Get() < 0) return std::string("<missing>");
        char buffer[256];
        ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    };
    write();
    {
        ControlServer server;
        std::string error;
        ASSERT_TRUE(server.Start(m_path, &error)) << error;
        EXPECT_EQ(content, read()) << "after Start";
        server.Stop();
        EXPECT_EQ(content, read()) << "after Stop";
    }
    {
        int file = ::open(m_path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);  // not a socket
        ASSERT_GE(file, 0);
        ::close(file);
        ControlServer server;
        std::string error;
        EXPECT_FALSE(server.Start(m_path, &error));
        EXPECT_EQ(content, read()) << "after a failed Start";
    }
}

// kMaxClients peers that take a place and stall (half a line and silence, or
// replies never read) keep the others out only until they are dropped.
TEST_F(ControlSocket, StalledPeersGiveUpTheirPlaces) {
    static const struct {
        const char* what;
        int timeoutMs;  // long enough to stall all of them before the first is dropped,
                        // also on a loaded machine or under a sanitizer
        std::function<void(int)> stall;
    } kCases[] = {
        {"half a line", 2000, [](int fd) { SendAll(fd, "windo"); }},
        {"nothing at all", 2000, [](int) {}},
        {"replies never read", 5000,
         [](int fd) {
             ::fcntl(fd, F_SETFL, O_NONBLOCK);
             std::string flood;
             while (flood.size() < 256 * 1024) flood += "close\n";
             // Until the server stops reading from it: its replies wait, unread.
             for (int idle = 0; idle < 3;) {
                 if (::send(fd, flood.data(), flood.size(), MSG_NOSIGNAL) > 0) {
                     idle = 0;
                 } else {
                     ++idle;
                     std::this_thread::sleep_for(std::chrono::milliseconds(10));
                 }
             }
         }},
    };
    for (const auto& c : kCases) {
        ControlServer server;
        server.SetStallTimeout(std::chrono::milliseconds(c.timeoutMs));
        std::string error;
        ASSERT_TRUE(server.Start(m_path, &error)) << error;
        std::vector<std::unique_ptr<Fd>> stalled;
        for (std::size_t i = 0; i < ControlServer::kMaxClients; ++i) {
            stalled.push_back(std::make_unique<Fd>(Connect(m_path)));
            ASSERT_GE(stalled.back()->Get(), 0);
            c.stall(stalled.back()->Get());
        }
        {
            Fd refused(Connect(m_path));
            ASSERT_GE(refused.Get(), 0);
            EXPECT_EQ("error too many connections", ReadLine(refused.Get())) << c.what;
        }
        // The 33rd gets through once the stalled ones are dropped (a hang check:
        // the deadline is far above the time-out).
        std::string reply;
        for (int attempt = 0; attempt < 100 && reply != "error no active dialog"; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Fd next(Connect(m_path));
            ASSERT_GE(next.Get(), 0);
            // Refused while the stalled ones hold: the server may have closed it already.
            (void)::send(next.Get(), "close\n", 6, MSG_NOSIGNAL);
            reply = ReadLine(next.Get());
        }
        EXPECT_EQ("error no active dialog", reply) << c.what;
        server.Stop();
    }
}

// A server killed at any moment (SIGKILL: no destructor runs, e.g. while it holds
// the lock) leaves nothing that outlives the next start and stop: the lock file it
// made is marked from the moment it is at its path, and a marked lock that nobody
// holds is removed; so is a temporary one it was making; a socket file that
// refuses connections is replaced.
TEST_F(ControlSocket, NothingAKilledServerLeftOutlivesTheNext) {
    const std::string lock = m_path + ".lock";
    const std::string folder = m_path.substr(0, m_path.rfind('/'));
    auto leftovers = [&] {
        std::string found;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (dirent* entry = ::readdir(dir))
                if (entry->d_name[0] != '.') found += std::string(entry->d_name) + " ";
            ::closedir(dir);
        }
        return found;
    };
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "lock made under a temporary name" : "lock made as an unnamed file");
        ce::control::MakeLocksUnderTemporaryNames(named);
        unsigned seed = 1;
        for (int round = 0; round < 200; ++round) {
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                for (;;) {
                    ControlServer server;
                    std::string error;
                    if (!server.Start(m_path, &error)) _exit(10);
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(::rand_r(&seed) % 3000));
            ::kill(child, SIGKILL);
            int status = 0;
            ASSERT_EQ(child, ::waitpid(child, &status, 0));
            ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the server could not start";
            ControlServer server;
            std::string error;
            ASSERT_TRUE(server.Start(m_path, &error)) << "round " << round << ": " << error;
            server.Stop();
            ASSERT_EQ("", leftovers()) << "round " << round;
        }
    }
    ce::control::MakeLocksUnderTemporaryNames(false);
}

// The listening socket closed under the server (by a fault elsewhere in the
// process): polling it again would fail at once, for ever. The server ends
// instead, and its peers see their connections close. The number is no longer
// the server's: whatever opens it next keeps it.
TEST_F(ControlSocket, AListenerClosedUnderTheServerEndsIt) {
    ControlServer server;
    std::string error;
    ASSERT_TRUE(server.Start(m_path, &error)) << error;
    Fd peer(Connect(m_path));
    ASSERT_GE(peer.Get(), 0);
    // Accepted (answered), not in the backlog: closing the listener would end it there.
    ASSERT_EQ(6, ::send(peer.Get(), "bogus\n", 6, MSG_NOSIGNAL));
    ASSERT_EQ(0u, ReadLine(peer.Get()).rfind("error ", 0));
    // The server's listener: the descriptor that listens on the path.
    int listener = -1;
    for (int fd = 0; fd < 1024 && listener < 0; ++fd) {
        sockaddr_un name{};
        socklen_t size = sizeof name;
        int listening = 0;
        socklen_t length = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&name), &size) == 0 && name.sun_family == AF_UNIX &&
            m_path == name.sun_path &&
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening)
            listener = fd;
    }
    ASSERT_GE(listener, 0);
    ASSERT_EQ(0, ::close(listener));
    // Wakes the server if it still waits; it may have found the closed one already.
    (void)::send(peer.Get(), "bogus\n", 6, MSG_NOSIGNAL);
    std::string line = ReadLine(peer.Get());
    if (line.rfind("error ", 0) == 0) line = ReadLine(peer.Get());  // answered before it ended
    ASSERT_EQ("<eof>", line) << "the server goes on without its listener";
    // The server has ended: the number is free for another descriptor.
    Fd other(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(other.Get(), 0);
    ASSERT_EQ(listener, ::dup2(other.Get(), listener));
    Fd reused(listener);
    server.Stop();
    EXPECT_NE(-1, ::fcntl(reused.Get(), F_GETFD)) << "the server closed a descriptor not its own";
}

}  // namespace
