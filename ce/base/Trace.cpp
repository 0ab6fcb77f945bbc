#include "base/Trace.h"

#include "base/Escape.h"
#include "base/ThreadNumber.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ce::trace {
namespace {

// A CE_TRACE that cannot be used is a bad setting: one line, exit code 1. Not
// exit(): the first traced call may come from any thread, or before main.
[[noreturn]] void Refuse(const char* path, const std::string& why) {
    std::fprintf(stderr, "CE_TRACE: %s: %s\n", EscapeForLine(path).c_str(), why.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// Opens the trace file for appending. Non-blocking, so that a FIFO without a
// reader cannot hold the process; only a regular file or a terminal is taken.
// The program may run as root (the linux device), so the file must be the one
// named and this user's: no link is followed (one planted in a shared folder
// would lead the trace into any file), a regular file of another user is refused
// (its owner could read what is traced, or have linked it to a file of ours
// beforehand), and a new file is made readable by this user only. A terminal is
// taken whoever owns it: after sudo, the terminal still belongs to the one who
// typed the command.
FILE* OpenTraceFile(const char* path) {
    int fd =
        ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st;
    if (fd < 0) {
        int error = errno;
        if (::lstat(path, &st) == 0) {
            if (S_ISLNK(st.st_mode))
                Refuse(path,
                       "a symbolic link, which the trace does not follow (name the file "
                       "itself; CE_TRACE=1 traces to standard error)");
            if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode))
                Refuse(path, "not a regular file or a terminal");
        }
        Refuse(path, std::string("cannot be opened for appending: ") + std::strerror(error));
    }
    if (::fstat(fd, &st) != 0)
        Refuse(path, std::string("cannot be opened for appending: ") + std::strerror(errno));
    if (S_ISREG(st.st_mode) && st.st_uid != ::geteuid())
        Refuse(path, "a file of another user (uid " + std::to_string(st.st_uid) + ")");
    if (!S_ISREG(st.st_mode) && !::isatty(fd)) Refuse(path, "not a regular file or a terminal");
    // Writes wait for a busy terminal rather than lose lines.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* file = ::fdopen(fd, "a");
    if (file == nullptr) Refuse(path, std::string("cannot be opened for appending: ") + std::strerror(errno));
    return file;
}

struct Sink {
    Sink() {
        const char* value = std::getenv("CE_TRACE");
        if (value == nullptr || *value == '\0' || std::strcmp(value, "0") == 0) return;
        if (std::strcmp(value, "1") == 0) {
            file = stderr;
            name = "stderr";
        } else {
            file = OpenTraceFile(value);
            name = EscapeForLine(value);
            owned = true;
        }
        on = true;
    }
    ~Sink() {
        if (owned) std::fclose(file);
    }
    FILE* file = nullptr;
    std::string name;
    bool owned = false;
    bool on = false;
    std::mutex lock;
};

Sink& TheSink() {
    static Sink* sink = new Sink;  // never destroyed: calls may be traced during exit
    return *sink;
}

void AppendHex(std::string& line, uint64_t v) {
    char buffer[24];
    if (v > 0xFFFFFFFFull)
        std::snprintf(buffer, sizeof buffer, "0x%016llx", static_cast<unsigned long long>(v));
    else
        std::snprintf(buffer, sizeof buffer, "0x%08llx", static_cast<unsigned long long>(v));
    line += buffer;
}

}  // namespace

namespace detail {

std::atomic<int> g_state{0};
std::atomic<Capture> g_capture{nullptr};

bool EnabledSlow() {
    bool on = TheSink().on;
    g_state.store(on ? 2 : 1, std::memory_order_relaxed);
    return on;
}

}  // namespace detail

using detail::g_capture;
using detail::g_state;

void SetCapture(Capture capture) { g_capture.store(capture, std::memory_order_release); }

std::string Begin(const char* function) {
    std::string line = "[T";
    line += std::to_string(::ce::CurrentThreadNumber());
    line += "] ";
    line += function;
    line += "(";
    return line;
}

std::string& PendingFields() {
    thread_local std::string fields;
    return fields;
}

void Append(std::string& line, const Hex& a) { AppendHex(line, a.value); }

void Append(std::string& line, const Dec& a) { line += std::to_string(a.value); }

void Append(std::string& line, const Str& a) {
    if (a.wide == nullptr && a.narrow == nullptr) {
        line += "NULL";
        return;
    }
    line += '"';
    if (a.narrow != nullptr) {
        for (const char* p = a.narrow; *p; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\') line += '\\';
            line += static_cast<char>(c);
        }
    } else {
        for (LPCWSTR p = a.wide; *p; ++p) {
            char16_t c = *p;
            if (c == u'"' || c == u'\\') {
                line += '\\';
                line += static_cast<char>(c);
            } else if (c >= 0x20 && c < 0x7F) {
                line += static_cast<char>(c);
            } else {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
                line += buffer;
            }
        }
    }
    line += '"';
}

void Emit(std::string& line, uint64_t result, bool failed, DWORD error) {
    line += " = ";
    AppendHex(line, result);
    if (failed) {
        line += " err=";
        AppendHex(line, error);
    }
    std::string& fields = PendingFields();
    line += fields;
    fields.clear();
    line += '\n';
    Sink& sink = TheSink();
    {
        std::lock_guard<std::mutex> guard(sink.lock);
        if (sink.on) {
            errno = 0;
            bool written = std::fwrite(line.data(), 1, line.size(), sink.file) == line.size();
            written = std::fflush(sink.file) == 0 && written;
            if (!written) {
                // Said once, then no more lines: a trace with a gap in it would mislead.
                sink.on = false;
                g_state.store(1, std::memory_order_relaxed);
                std::fprintf(stderr, "CE_TRACE: %s: cannot write: %s; tracing stops here\n",
                             sink.name.c_str(), std::strerror(errno ? errno : EIO));
                std::fflush(stderr);
            }
        }
    }
    if (Capture capture = g_capture.load(std::memory_order_acquire)) {
        line.pop_back();
        capture(line);
    }
}

}  // namespace ce::trace
