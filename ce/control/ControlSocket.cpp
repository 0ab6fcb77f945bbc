#include "control/ControlSocket.h"

#include "base/Escape.h"
#include "base/Fd.h"
#include "base/SignalExit.h"
#include "base/Sys.h"
#include "control/ControlProtocol.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ce::control {
namespace {

// How long Start and Stop wait for another process's Start or Stop on the same path.
constexpr auto kLockWait = std::chrono::seconds(2);
// How long the listener rests after accept ran out of descriptors, unless a
// connection closes first.
constexpr int kAcceptPauseMs = 100;

std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

bool MakeAddress(const std::string& path, sockaddr_un* address, std::string* error) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address->sun_path || path.find('\0') != std::string::npos) {
        *error = "socket path must be 1 to " + std::to_string(sizeof address->sun_path - 1) + " bytes";
        return false;
    }
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

// What a lock file made by this layer holds from the moment it is at its path.
// A file with exactly this in it that no process holds was left by a process that
// was killed while it held the lock: its holder would have removed it.
constexpr char kLockMarker[] = "ce control lock\n";

bool WriteMarker(int fd) {
    constexpr ssize_t size = sizeof kLockMarker - 1;
    return ::pwrite(fd, kLockMarker, size, 0) == size;
}

bool HasMarker(int fd) {
    char buffer[sizeof kLockMarker];
    ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    return n == static_cast<ssize_t>(sizeof kLockMarker - 1) &&
           std::memcmp(buffer, kLockMarker, sizeof kLockMarker - 1) == 0;
}

std::atomic<bool> g_namedTemporaries{false};

std::string FolderOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Removes what a process killed while it made a lock under a temporary name
// (`path`.XXXXXX) left: such a file of this user that nobody holds, marked or
// still empty (killed before it was marked). A maker holds its temporary from
// before it marks it, so a marked one that is not held was left; one made an
// instant ago and removed here is noticed by its maker, which starts over.
void SweepTemporaries(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
    Fd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0) return;
    DIR* stream = ::fdopendir(dir.Get());
    if (stream == nullptr) return;
    dir.Release();  // the stream's now
    while (dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        Fd fd(::openat(::dirfd(stream), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat held;
        if (fd.Get() < 0 || ::fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode) ||
            held.st_uid != ::geteuid() || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (held.st_size != 0 && !HasMarker(fd.Get())) continue;
        struct stat now;
        if (::fstatat(::dirfd(stream), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == held.st_dev && now.st_ino == held.st_ino)
            ::unlinkat(::dirfd(stream), name.c_str(), 0);
    }
    ::closedir(stream);
}

// The same under a temporary name beside `path`, linked there once locked and
// marked, then unnamed: for folders whose file system has no unnamed files.
Fd MakeMarkedLockByName(const std::string& path) {
    SweepTemporaries(path);
    for (;;) {
        std::string temporary = path + ".XXXXXX";
        Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));  // mode 0600
        if (fd.Get() < 0) return Fd();
        // Held before it is marked: see SweepTemporaries.
        if (sys::RetryOnEintr([&] { return ::flock(fd.Get(), LOCK_EX); }) != 0 || !WriteMarker(fd.Get())) {
            int error = errno;
            ::unlink(temporary.c_str());
            errno = error;
            return Fd();
        }
        int linked = ::link(temporary.c_str(), path.c_str());
        int error = errno;
        ::unlink(temporary.c_str());
        if (linked == 0) return fd;
        if (error == ENOENT) continue;  // swept as a killed maker's: made again
        errno = error;
        return Fd();
    }
}

// A new lock file at `path`, marked and locked before it is linked there (an
// unnamed file of the folder, O_TMPFILE, else a temporary name): no kill can
// leave it at the path unmarked, and nobody can lock it first. Not open, with
// errno EEXIST, when a file is at the path.
Fd MakeMarkedLock(const std::string& path) {
    if (!g_namedTemporaries.load()) {
        Fd fd(::open(FolderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd.Get() >= 0 && WriteMarker(fd.Get()) && ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
            std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return fd;
            if (errno == EEXIST) return Fd();
            // Without /proc the unnamed file cannot be linked.
        }
    }
    return MakeMarkedLockByName(path);
}

// PATH.lock, flock'ed while one process checks, replaces, makes or removes the
// socket file, so that no server takes another's half-made socket for a dead one.
class PathLock {
public:
    bool Acquire(const std::string& path, std::string* error) {
        m_path = path;
        auto deadline = std::chrono::steady_clock::now() + kLockWait;
        for (;;) {
            Fd fd = MakeMarkedLock(path);
            if (fd.Get() >= 0) {
                m_fd = std::move(fd);
                m_created = true;
                return true;
            }
            if (errno != EEXIST) {
                *error = Reason(path);
                return false;
            }
            // A file that is there already is used as it is and left in place: it
            // may be another server's lock, or a file of the user's that has this
            // name (unless it is marked and nobody holds it; see below).
            fd.Reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (fd.Get() < 0 && errno == ENOENT) continue;  // its holder just removed it
            if (fd.Get() < 0) {
                *error = Reason(path);
                return false;
            }
            struct stat held;
            if (::fstat(fd.Get(), &held) != 0) {
                *error = Reason(path);
                return false;
            }
            if (!S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) {
                *error = path + ": lock file is not a regular file of this user";
                return false;
            }
            if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
                // A holder that removed the file before we locked it leaves us a
                // lock nobody else sees: start over on the file at the path now.
                struct stat now;
                if (::lstat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev &&
                    now.st_ino == held.st_ino) {
                    // Marked and not held until now: left by a killed process, and ours.
                    m_created = HasMarker(fd.Get());
                    m_fd = std::move(fd);
                    return true;
                }
                continue;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                *error = Reason(path);
                return false;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                *error = path + ": held by another process for too long";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // A file this lock made goes with it, and so does one a killed process left:
    // a process waiting for it finds it gone and starts over, so no lock file of
    // ours is left behind. Any other file stays.
    ~PathLock() {
        if (m_fd.Get() >= 0 && m_created) ::unlink(m_path.c_str());
    }

private:
    std::string m_path;
    Fd m_fd;
    bool m_created = false;
};

enum class Probe { Live, Refused, Gone, Unknown };

// Whether someone answers on the socket file at `address`. Never blocks: a
// listener whose backlog is full is live too.
Probe ProbeSocket(const sockaddr_un& address) {
    Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (probe.Get() < 0) return Probe::Unknown;
    if (::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return Probe::Live;
    switch (errno) {
    case EAGAIN:
    case EINPROGRESS: return Probe::Live;
    case ECONNREFUSED: return Probe::Refused;
    case ENOENT: return Probe::Gone;
    default: return Probe::Unknown;
    }
}

bool SamePeerUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == ::geteuid();
}

using Clock = std::chrono::steady_clock;

struct Client {
    explicit Client(Fd socket) : fd(std::move(socket)), progress(Clock::now()) {}
    Fd fd;
    Clock::time_point progress;  // connected, last request line read or last reply bytes taken
    std::string in;
    std::string out;
    bool skipping = false;  // inside an overlong line, dropping bytes up to its newline
    bool readClosed = false;
    bool dead = false;
};

// Requests are waiting for an answer: a whole line, or the last one of a peer
// that has finished writing.
bool HasRequests(const Client& c) {
    return c.in.find('\n') != std::string::npos || (c.readClosed && !c.in.empty());
}

}  // namespace

struct ControlServer::State {
    Fd listener;
    Fd wake;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    std::thread thread;
    std::list<Client> clients;
    bool acceptPaused = false;
    std::chrono::milliseconds stallTimeout{kStallTimeout};

    void Run();
    int PollTimeout() const;
    void DropStalled();
    void Accept();
    void Read(Client& client);
    void Serve(Client& client);
    void Answer(Client& client);
    void Flush(Client& client);
};

void ControlServer::State::Run() {
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({wake.Get(), POLLIN, 0});
        fds.push_back({listener.Get(), static_cast<short>(acceptPaused ? 0 : POLLIN), 0});
        for (Client& c : clients) {
            short events = 0;
            if (!c.readClosed && c.out.size() < kMaxPendingOutput) events |= POLLIN;
            if (!c.out.empty()) events |= POLLOUT;
            fds.push_back({c.fd.Get(), events, 0});
        }
        if (sys::RetryOnEintr([&] { return ::poll(fds.data(), fds.size(), PollTimeout()); }) < 0) {
            std::fprintf(stderr, "CE_CONTROL: %s: poll: %s; the control socket stops answering\n",
                         EscapeForLine(path).c_str(), std::strerror(errno));
            return;
        }
        if (fds[0].revents & POLLIN) return;  // Stop
        // A descriptor of ours closed or broken under us: polling again would only
        // spin. The server ends, and its peers see their connections close.
        if ((fds[0].revents | fds[1].revents) & (POLLERR | POLLHUP | POLLNVAL)) {
            // A number closed under us may be another descriptor's by now: it is
            // forgotten, never closed.
            if (fds[0].revents & POLLNVAL) wake.Release();
            if (fds[1].revents & POLLNVAL) listener.Release();
            std::fprintf(stderr, "CE_CONTROL: %s: the %s failed; the control socket stops answering\n",
                         EscapeForLine(path).c_str(),
                         fds[0].revents != 0 ? "wake-up descriptor" : "listening socket");
            clients.clear();
            return;
        }
        acceptPaused = false;
        std::size_t i = 2;
        for (Client& c : clients) {
            short revents = fds[i++].revents;
            if (revents & (POLLERR | POLLNVAL)) {
                if (revents & POLLNVAL) c.fd.Release();
                c.dead = true;
                continue;
            }
            bool wantRead = !c.readClosed && c.out.size() < kMaxPendingOutput;
            if (wantRead && (revents & (POLLIN | POLLHUP))) Read(c);
            Serve(c);
        }
        DropStalled();
        clients.remove_if([](const Client& c) { return c.dead; });
        if (fds[1].revents & POLLIN) Accept();
    }
}

// Until the first connection would stall (or the paused listener may try again).
int ControlServer::State::PollTimeout() const {
    int timeout = acceptPaused ? kAcceptPauseMs : -1;
    const Clock::time_point now = Clock::now();
    for (const Client& c : clients) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(c.progress + stallTimeout - now);
        int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        if (timeout < 0 || ms < timeout) timeout = ms;
    }
    return timeout;
}

// A peer that holds its place without using it (half a line, replies left
// unread, or nothing at all) gives it up, so it can never lock the others out.
void ControlServer::State::DropStalled() {
    const Clock::time_point now = Clock::now();
    for (Client& c : clients) {
        if (c.dead || now - c.progress < stallTimeout) continue;
        static const char kReason[] = "error connection stalled; closing it\n";
        [[maybe_unused]] ssize_t n =
            ::send(c.fd.Get(), kReason, sizeof kReason - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        c.dead = true;
    }
}

void ControlServer::State::Accept() {
    Fd fd(::accept4(listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (fd.Get() < 0) {
        // The connection waits in the backlog; polling for it now would spin.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) acceptPaused = true;
        return;
    }
    const char* refusal = nullptr;
    if (!SamePeerUser(fd.Get()))
        refusal = "error permission denied\n";
    else if (clients.size() >= kMaxClients)
        refusal = "error too many connections\n";
    if (refusal != nullptr) {
        // Best effort: the connection closes whether or not the reason fits.
        [[maybe_unused]] ssize_t n =
            ::send(fd.Get(), refusal, std::strlen(refusal), MSG_NOSIGNAL | MSG_DONTWAIT);
        return;
    }
    clients.emplace_back(std::move(fd));
}

void ControlServer::State::Read(Client& c) {
    char buffer[4096];
    ssize_t n = ::recv(c.fd.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
        c.in.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
        c.readClosed = true;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        c.dead = true;
    }
}

// Answers and sends until the peer's socket is full or no request is left; a
// peer that has finished writing is done once every request is answered and sent.
void ControlServer::State::Serve(Client& c) {
    for (;;) {
        Answer(c);
        Flush(c);
        if (c.dead || !c.out.empty() || !HasRequests(c)) break;
    }
    if (c.readClosed && c.out.empty() && !HasRequests(c)) c.dead = true;
}

void ControlServer::State::Answer(Client& c) {
    while (c.out.size() < kMaxPendingOutput) {
        std::string::size_type newline = c.in.find('\n');
        if (newline == std::string::npos) {
            if (c.skipping) {
                c.in.clear();
            } else if (c.in.size() > kMaxLine) {
                c.out += "error line too long (at most " + std::to_string(kMaxLine) + " bytes)\n";
                c.in.clear();
                c.skipping = true;
            } else if (c.readClosed && !c.in.empty()) {
                // A last request without its newline, from a peer that has finished writing.
                HandleRequest(c.in, c.out);
                c.out += '\n';
                c.in.clear();
            }
            return;
        }
        std::string line = c.in.substr(0, newline);
        c.in.erase(0, newline + 1);
        c.progress = Clock::now();
        if (c.skipping) {
            c.skipping = false;
            continue;
        }
        if (line.size() > kMaxLine) {
            c.out += "error line too long (at most " + std::to_string(kMaxLine) + " bytes)\n";
            continue;
        }
        HandleRequest(line, c.out);
        c.out += '\n';
    }
}

void ControlServer::State::Flush(Client& c) {
    while (!c.out.empty()) {
        ssize_t n = ::send(c.fd.Get(), c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.out.erase(0, static_cast<std::size_t>(n));
            c.progress = Clock::now();
        } else {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.dead = true;
            return;
        }
    }
}

ControlServer::ControlServer() = default;

ControlServer::~ControlServer() { Stop(); }

bool ControlServer::Start(const std::string& path, std::string* error) {
    std::string ignored;
    if (error == nullptr) error = &ignored;
    if (m_state) {
        *error = "already listening";
        return false;
    }
    sockaddr_un address;
    if (!MakeAddress(path, &address, error)) return false;

    auto state = std::make_unique<State>();
    state->listener.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (state->listener.Get() < 0) {
        *error = Reason("socket");
        return false;
    }
    state->wake.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (state->wake.Get() < 0) {
        *error = Reason("eventfd");
        return false;
    }
    PathLock lock;
    if (!lock.Acquire(path + ".lock", error)) return false;
    // The file's mode comes from the socket's inode and the umask: both are
    // narrowed before bind, so the file never exists with wider access.
    ::fchmod(state->listener.Get(), 0600);
    for (int attempt = 0;; ++attempt) {
        mode_t saved = ::umask(0177);
        int bound =
            ::bind(state->listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        int bindError = errno;
        ::umask(saved);
        if (bound == 0) break;
        errno = bindError;
        if (bindError != EADDRINUSE || attempt > 0) {
            *error = Reason(path);
            return false;
        }
        struct stat existing;
        if (::lstat(path.c_str(), &existing) != 0) continue;
        if (!S_ISSOCK(existing.st_mode)) {
            *error = path + ": exists and is not a socket";
            return false;
        }
        // Only a socket of ours that refuses connections is known to be dead: a
        // socket another user made, or one we cannot connect to, may be in use.
        switch (ProbeSocket(address)) {
        case Probe::Live: *error = path + ": another running process listens on it"; return false;
        case Probe::Gone: continue;
        case Probe::Unknown:
            *error = Reason(path + ": cannot tell whether another process listens on it");
            return false;
        case Probe::Refused: break;
        }
        if (existing.st_uid != ::geteuid()) {
            *error = path + ": a socket of another user";
            return false;
        }
        ::unlink(path.c_str());  // left behind by a process that is gone
    }
    struct stat made;
    if (::lstat(path.c_str(), &made) != 0) {
        *error = Reason(path);
        return false;
    }
    if (::listen(state->listener.Get(), 16) != 0) {
        *error = Reason(path);
        ::unlink(path.c_str());
        return false;
    }
    state->stallTimeout = m_stallTimeout;
    state->device = made.st_dev;
    state->inode = made.st_ino;
    state->path = path;
    State* raw = state.get();
    state->thread = std::thread([raw] { raw->Run(); });
    m_state = std::move(state);
    return true;
}

void MakeLocksUnderTemporaryNames(bool on) { g_namedTemporaries.store(on); }

void ControlServer::Stop() {
    if (!m_state) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_state->wake.Get(), &one, sizeof one);
    m_state->thread.join();
    // Under the lock no other server is between its check and its bind, so the
    // file checked here is the file removed.
    PathLock lock;
    std::string ignored;
    lock.Acquire(m_state->path + ".lock", &ignored);
    struct stat current;
    if (::lstat(m_state->path.c_str(), &current) == 0 && current.st_dev == m_state->device &&
        current.st_ino == m_state->inode)
        ::unlink(m_state->path.c_str());
    m_state.reset();
}

namespace {

std::mutex& ProcessLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

ControlServer*& ProcessServer() {
    static ControlServer* server = nullptr;
    return server;
}

}  // namespace

bool StartProcessControl(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> guard(ProcessLock());
    if (ProcessServer() != nullptr) {
        *error = "already listening";
        return false;
    }
    auto server = std::make_unique<ControlServer>();
    if (!server->Start(path, error)) return false;
    ProcessServer() = server.release();
    // A signal that ends the process at once (no atexit) still takes the file along.
    struct stat made;
    if (::lstat(path.c_str(), &made) == 0) signal_exit::Record(path, made.st_dev, made.st_ino);
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(StopProcessControl);
    }
    return true;
}

void StopProcessControl() {
    std::lock_guard<std::mutex> guard(ProcessLock());
    signal_exit::Forget();
    delete ProcessServer();
    ProcessServer() = nullptr;
}

}  // namespace ce::control
