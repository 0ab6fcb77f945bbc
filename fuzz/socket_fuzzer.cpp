// The control socket over a real connection, the input sent in fuzzed chunks and
// then half-closed: exactly one reply line comes back per request line (a last
// one without its newline included), however the lines are cut.
#include "control/ControlSocket.h"
#include "testing/SimControl.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "FuzzInput.h"

namespace {

// One in-process server, started once at g_path, serves each input over a new connection. Each run
// connects, sends the input in pseudo-random chunks while collecting replies, half-closes after
// the last byte and reads until the server closes its side. Only then are the replies split into
// lines and counted against ExpectedReplies. LLVMFuzzerInitialize has to set g_path and start the
// server before Connect can succeed.
std::string g_path;

int Connect() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The extra byte copies the terminating NUL. The path set at start-up takes 26 bytes with it,
    // well within sun_path; a longer directory pattern must still fit.
    std::memcpy(address.sun_path, g_path.c_str(), g_path.size() + 1);
    FUZZ_CHECK(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0,
               "cannot connect to the control socket");
    return fd;
}

// Counts newlines, plus one for an unterminated tail: "a\nb" gives 2, "a\n" gives 1, "\n\n" gives
// 2 and an empty input 0.
size_t ExpectedReplies(const std::string& requests) {
    size_t lines = 0;
    for (char c : requests) lines += c == '\n';
    return lines + (!requests.empty() && requests.back() != '\n');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("CE_DISPLAY", "headless", 1);
    char pattern[] = "/tmp/fuzz-socket-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    static std::string dir = pattern;
    g_path = dir + "/s";
    // Exit work runs in reverse order of registration, so the server goes first and leaves the
    // directory empty for rmdir, while dir, constructed earlier, is still alive.
    std::atexit([] { ::rmdir(dir.c_str()); });  // runs after the server below is stopped
    static ce::control::ControlServer server;   // stopped, and its file removed, at exit
    std::string error;
    if (!server.Start(g_path, &error)) fuzz::Broken("cannot start the server: " + error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    uint32_t seed = in.Number(0xFFFF) | 1;
    // Adding 1 keeps the modulo below from dividing by zero.
    const uint32_t maxChunk = in.Number(0xFF) + 1;
    std::vector<uint8_t> rest = in.Rest();
    const std::string requests(rest.begin(), rest.end());
    int fd = Connect();
    std::string replies;
    size_t sent = 0;
    bool halfClosed = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        // Checked before polling, so an empty input is half-closed at once and POLLOUT is no
        // longer asked for when nothing is left to send.
        if (sent == requests.size() && !halfClosed) {
            ::shutdown(fd, SHUT_WR);
            halfClosed = true;
        }
        pollfd p{fd, static_cast<short>(POLLIN | (halfClosed ? 0 : POLLOUT)), 0};
        ::poll(&p, 1, 1000);
        FUZZ_CHECK(std::chrono::steady_clock::now() < deadline, "the server stopped answering");
        if (p.revents & POLLOUT) {
            seed = seed * 1103515245u + 12345u;
            // The generator's higher bits are used because its low bits repeat quickly. With
            // maxChunk 4 a chunk is 1 to 4 bytes, cut to what remains.
            size_t chunk = std::min<size_t>(requests.size() - sent, (seed >> 16) % maxChunk + 1);
            ssize_t n = ::send(fd, requests.data() + sent, chunk, MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<size_t>(n);
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[65536];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n == 0) break;
            if (n > 0) replies.append(buffer, static_cast<size_t>(n));
            FUZZ_CHECK(n > 0 || errno == EAGAIN, "the connection failed");
        }
    }
    ::close(fd);
    size_t count = 0;
    for (size_t start = 0; start < replies.size();) {
        size_t end = replies.find('\n', start);
        FUZZ_CHECK(end != std::string::npos, "a reply without its newline");
        const std::string line = replies.substr(start, end - start);
        FUZZ_CHECK(line.rfind("ok", 0) == 0 || line.rfind("error ", 0) == 0,
                   "a reply neither ok nor error: " + line);
        ++count;
        start = end + 1;
    }
    FUZZ_CHECK(count == ExpectedReplies(requests), "replies " + std::to_string(count) + " for " +
                                                       std::to_string(ExpectedReplies(requests)) +
                                                       " requests");
    ce::sim::Reset();
    return 0;
}
