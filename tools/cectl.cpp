// cectl: the command-line client of a CE program's control socket (CE_CONTROL).
//
//   cectl [--socket PATH] COMMAND [ARGUMENTS]   (the commands: CectlCommands.h)
//   cectl --help | --version
//   cectl --list-verbs | --list-words COMMAND N  (for the shell's completion: the
//         commands, and the words argument N of COMMAND may be, one a line)
//
// Exit 0 on an ok reply (its payload on stdout), 1 on an error reply or a time-out,
// 2 on a usage or connection error (a program of another user counts as one); the
// reason goes to stderr, with the control characters of any reply text escaped.
#include "CectlCommands.h"

#include <nlohmann/json.hpp>

// The layer's header-only helper (on the C library alone), by its path: cectl is built
// without the layer, also for the build machine of a cross build.
#include "../ce/base/Sys.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// These values serve both as process exit codes and as the code carried by a Failure.
enum { kOk = 0, kFailed = 1, kUsage = 2 };

const int kConnectTimeoutMs = 5000;
const int kReplyTimeoutMs = 10000;
const int kDefaultWaitMs = 5000;
const int kPollIntervalMs = 50;
// The longest reply line cectl takes. Real replies are far shorter: Tarnvale's
// longest (windows) is under 1 KiB, and a dialog of 200 controls with 1,000
// characters of text each stays under 1.5 MiB even with every character escaped.
// A peer that sends more without a newline is broken or hostile; waiting for the
// reply's time-out would let it grow cectl's memory without bound meanwhile.
const std::size_t kMaxReplyBytes = 16u << 20;

using cectl::VerbInfo;

// "click ID": a command and its arguments as the usage line writes them.
std::string Synopsis(const VerbInfo& command) {
    std::string out(command.name);
    for (std::size_t i = 0; i < command.argumentCount; ++i) (out += ' ') += command.arguments[i].shown;
    if (!command.option.shown.empty()) (out += ' ') += command.option.shown;
    return out;
}

std::string UsageText() {
    const std::size_t kWidth = 88;
    const std::string kIndent(13, ' ');
    std::string out;
    std::string line = "usage: cectl [--socket PATH]";
    const char* separator = " ";
    cectl::ForEachCommand([&](const VerbInfo& command) {
        std::string synopsis = Synopsis(command);
        if (line.size() + 3 + synopsis.size() > kWidth) {
            out += line + " |\n";
            line = kIndent + synopsis;
        } else {
            line += separator + synopsis;
        }
        separator = " | ";
    });
    out += line + "\nPATH defaults to $CE_CONTROL. cectl --help lists the commands.\n";
    return out;
}

std::string HelpText() {
    // A command's summary starts in this column, or on a line of its own.
    const std::size_t kColumn = 27;
    std::string out =
        "usage: cectl [--socket PATH] COMMAND [ARGUMENTS]\n"
        "Talks to a CE program's control socket (the program was started with CE_CONTROL=PATH).\n"
        "\n"
        "Commands:\n";
    cectl::ForEachCommand([&](const VerbInfo& command) {
        std::string line = "  " + Synopsis(command);
        if (line.size() + 2 > kColumn) {
            out += line + "\n";
            line.clear();
        }
        line.resize(kColumn, ' ');
        out += line;
        out += command.summary;
        out += '\n';
    });
    out +=
        "\n"
        "Options:\n"
        "  --socket PATH            the socket; defaults to $CE_CONTROL\n"
        "  --help, --version        this text; cectl's version\n"
        "\n"
        "Exit status: 0 ok, 1 error reply or time-out, 2 usage or connection error.\n"
        "Manual: man cectl.\n";
    return out;
}

// What completion offers for argument `n` (from 1) of `command`: the words it may
// be, one a line; nothing for free text.
std::string CompletionWords(const VerbInfo& command, std::size_t n) {
    const ce::control::Argument* argument = nullptr;
    if (n >= 1 && n <= command.argumentCount)
        argument = &command.arguments[n - 1];
    else if (n == command.argumentCount + 1)
        argument = &command.option;
    std::string out;
    if (argument != nullptr)
        for (std::string_view word : argument->words) (out += word) += '\n';
    return out;
}

// Text from the program, made safe for a terminal: control characters (C0, DEL,
// C1) and bytes that are not UTF-8 become \xNN; other UTF-8 text is kept.
std::string Printable(const std::string& text) {
    std::string out;
    auto escape = [&out](unsigned char c) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
        out += buffer;
    };
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F)
                escape(c);
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t length = c >= 0xF0 && c <= 0xF4   ? 4
                             : c >= 0xE0 && c <= 0xEF ? 3
                             : c >= 0xC2 && c <= 0xDF ? 2
                                                      : 0;
        char32_t code = length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= kLeast[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) &&
                code >= 0xA0;
        if (!valid) {
            escape(c);
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

// Thrown by value from anywhere below Run and turned by main into a message on stderr and the exit
// code. An error reply does not use it; those paths return kFailed.
struct Failure {
    int code;
    std::string reason;
    bool showUsage = false;
};

Failure Usage(const std::string& reason) { return Failure{kUsage, reason, true}; }

class Connection {
public:
    explicit Connection(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must leave one byte free: the address starts zeroed, so that byte terminates
        // the copied path.
        if (path.empty() || path.size() >= sizeof address.sun_path)
            throw Failure{kUsage, "bad socket path '" + path + "'"};
        std::memcpy(address.sun_path, path.data(), path.size());
        // Non-blocking during the connect, so that the deadline in Connect can be kept.
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_fd < 0) throw Failure{kUsage, std::string("socket: ") + std::strerror(errno)};
        // A destructor does not run for an object whose constructor throws, so the descriptor has
        // to be closed here.
        try {
            Connect(path, address);
            CheckPeer(path);
        } catch (...) {
            ::close(m_fd);
            throw;
        }
    }
    ~Connection() { ::close(m_fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends one request and returns its reply line, without the newline.
    std::string Ask(const std::string& request) {
        std::string line = request + "\n";
        for (std::size_t sent = 0; sent < line.size();) {
            ssize_t n = ce::sys::RetryOnEintr(
                [&] { return ::send(m_fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL); });
            if (n <= 0) throw Failure{kUsage, std::string("send: ") + std::strerror(errno)};
            sent += static_cast<std::size_t>(n);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
        // Where the newline is looked for: the bytes read since the last look only,
        // so a long reply costs its length, not its length squared.
        std::string::size_type from = 0;
        for (;;) {
            std::string::size_type newline = m_pending.find('\n', from);
            from = m_pending.size();
            if (newline != std::string::npos) {
                std::string reply = m_pending.substr(0, newline);
                m_pending.erase(0, newline + 1);
                return reply;
            }
            if (m_pending.size() > kMaxReplyBytes)
                throw Failure{kUsage, "the program's reply is longer than " +
                                          std::to_string(kMaxReplyBytes >> 20) + " MiB; not taken"};
            pollfd p{m_fd, POLLIN, 0};
            int ready = ce::sys::RetryOnEintr([&] {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                return left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
            });
            if (ready == 0) throw Failure{kUsage, "no reply from the program"};
            char buffer[64 * 1024];
            ssize_t n = ce::sys::RetryOnEintr([&] { return ::recv(m_fd, buffer, sizeof buffer, 0); });
            if (n < 0) throw Failure{kUsage, std::string("recv: ") + std::strerror(errno)};
            if (n == 0) throw Failure{kUsage, "the program closed the connection"};
            m_pending.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    // A listener whose backlog is full makes a non-blocking connect fail with
    // EAGAIN, to be tried again; a busy or hung program never blocks cectl.
    void Connect(const std::string& path, const sockaddr_un& address) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
        auto left = [deadline] {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
            return ms.count() > 0 ? static_cast<int>(ms.count()) : 0;
        };
        for (;;) {
            int error = 0;
            if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                error = errno;
            if (error == 0 || error == EISCONN) break;
            if (error == EINPROGRESS || error == EALREADY) {
                pollfd p{m_fd, POLLOUT, 0};
                int ready = ce::sys::RetryOnEintr([&] { return left() > 0 ? ::poll(&p, 1, left()) : 0; });
                if (ready == 0) throw Failure{kUsage, path + ": connect timed out"};
                socklen_t size = sizeof error;
                if (ready < 0 || ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
                if (error == 0) break;
            } else if (error == EAGAIN || error == EINTR) {
                if (left() == 0) throw Failure{kUsage, path + ": connect timed out"};
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            throw Failure{kUsage, path + ": " + std::strerror(error)};
        }
        int flags = ::fcntl(m_fd, F_GETFL);
        if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            throw Failure{kUsage, std::string("fcntl: ") + std::strerror(errno)};
    }

    // Requests go only to a program of this user: anyone may bind a socket at a
    // path someone else names.
    void CheckPeer(const std::string& path) {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
            throw Failure{kUsage, path + ": cannot tell who listens: " + std::strerror(errno)};
        if (peer.uid != ::geteuid())
            throw Failure{kUsage, path + ": the program listening runs as user " + std::to_string(peer.uid) +
                                      ", not as this user (" + std::to_string(::geteuid()) +
                                      "); nothing sent"};
    }

    int m_fd = -1;
    // Received bytes not yet returned as a reply; kept between calls to Ask.
    std::string m_pending;
};

// Splits "ok PAYLOAD" / "error REASON"; anything else is a broken peer.
bool IsOk(const std::string& reply, std::string* rest) {
    // Matches the bare word or the word plus a space, so "okay" is malformed rather than ok with a
    // payload. A lone "error" without a reason is malformed too.
    if (reply == "ok") {
        rest->clear();
        return true;
    }
    if (reply.compare(0, 3, "ok ") == 0) {
        *rest = reply.substr(3);
        return true;
    }
    if (reply.compare(0, 6, "error ") == 0) {
        *rest = reply.substr(6);
        return false;
    }
    throw Failure{kUsage, "malformed reply: " + Printable(reply)};
}

// Accepts plain decimal digits, with no sign or space. The nine-digit limit keeps the sum at
// 999999999 or less, which fits a 32-bit long, so the loop cannot overflow. On failure the
// caller's value stays as it was.
bool ParseNumber(const std::string& text, long max, long* value) {
    if (text.empty() || text.size() > 9) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > max) return false;
    *value = v;
    return true;
}

// A request word: no space and no newline, so the line stays one request.
void CheckWord(const std::string& word) {
    // An argument such as "esc\nclose" would otherwise reach the program as two requests, and a
    // space would shift the later words.
    if (word.empty() || word.find_first_of(" \n") != std::string::npos)
        throw Failure{kUsage, "'" + word + "' cannot be sent as one word"};
}

// The text of the first window with control id `id`; false when there is none.
bool FindText(const std::string& windowsJson, long id, std::string* text) {
    // With exceptions turned off, bad JSON yields a discarded value, which is not an array and so
    // is reported as a malformed reply.
    nlohmann::json windows = nlohmann::json::parse(windowsJson, nullptr, false);
    if (!windows.is_array()) throw Failure{kUsage, "malformed windows reply"};
    for (const auto& w : windows) {
        // Entries without the expected members or types are skipped, not treated as errors. The
        // contains check must come first, since indexing a const object needs an existing key, and
        // the type checks keep get from throwing an exception that main does not catch.
        if (!w.is_object() || !w.contains("id") || !w.contains("text")) continue;
        if (!w["id"].is_number_integer() || w["id"].get<long>() != id) continue;
        if (!w["text"].is_string()) continue;
        *text = w["text"].get<std::string>();
        return true;
    }
    return false;
}

int WaitText(Connection& connection, long id, const std::string& want, long timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string last;
    bool seen = false;
    for (;;) {
        std::string rest;
        if (!IsOk(connection.Ask("windows"), &rest)) {
            std::fprintf(stderr, "cectl: %s\n", Printable(rest).c_str());
            return kFailed;
        }
        std::string text;
        if (FindText(rest, id, &text)) {
            if (text == want) return kOk;
            last = text;
            seen = true;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
    }
    if (seen)
        std::fprintf(stderr, "cectl: timed out after %ld ms: control %ld shows \"%s\"\n", timeoutMs, id,
                     Printable(last).c_str());
    else
        std::fprintf(stderr, "cectl: timed out after %ld ms: no control %ld\n", timeoutMs, id);
    return kFailed;
}

int Run(std::vector<std::string> args) {
    if (args.size() == 1 && args[0] == "--help") {
        std::fputs(HelpText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? kOk : kFailed;
    }
    if (args.size() == 1 && args[0] == "--list-verbs") {
        cectl::ForEachCommand([](const VerbInfo& command) {
            std::printf("%.*s\n", static_cast<int>(command.name.size()), command.name.data());
        });
        return std::fflush(stdout) == 0 ? kOk : kFailed;
    }
    if (args.size() == 3 && args[0] == "--list-words") {
        const VerbInfo* command = cectl::FindCommand(args[1]);
        long n = 0;
        if (command != nullptr && ParseNumber(args[2], 9, &n))
            std::fputs(CompletionWords(*command, static_cast<std::size_t>(n)).c_str(), stdout);
        return std::fflush(stdout) == 0 ? kOk : kFailed;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("cectl %s\n", CECTL_VERSION);
        return std::fflush(stdout) == 0 ? kOk : kFailed;
    }
    std::string path;
    if (const char* env = std::getenv("CE_CONTROL")) path = env;
    if (!args.empty() && args[0] == "--socket") {
        if (args.size() < 2) throw Usage("--socket needs a PATH");
        path = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) throw Usage("no command");
    const std::string& command = args[0];
    std::size_t count = args.size() - 1;
    const VerbInfo* known = cectl::FindCommand(command);
    if (known == nullptr) throw Usage("unknown command '" + command + "'");

    if (known == &cectl::kWaitText) {
        long id = 0;
        long timeoutMs = kDefaultWaitMs;
        if (count == 4 && args[3] == "--timeout") {
            if (!ParseNumber(args[4], 24L * 3600 * 1000, &timeoutMs))
                throw Usage("bad time-out '" + args[4] + "'");
        } else if (count != 2) {
            throw Usage("wait-text takes ID TEXT [--timeout MS]");
        }
        if (!ParseNumber(args[1], 0xFFFF, &id)) throw Usage("bad control id '" + args[1] + "'");
        if (path.empty()) throw Failure{kUsage, "no socket: give --socket PATH or set CE_CONTROL"};
        Connection connection(path);
        return WaitText(connection, id, args[2], timeoutMs);
    }

    if (count != known->argumentCount)
        throw Usage(command + " takes " + std::to_string(known->argumentCount) + " argument(s)");
    std::string request = command;
    for (std::size_t i = 1; i < args.size(); ++i) {
        CheckWord(args[i]);
        request += " " + args[i];
    }
    if (path.empty()) throw Failure{kUsage, "no socket: give --socket PATH or set CE_CONTROL"};
    Connection connection(path);
    std::string rest;
    if (!IsOk(connection.Ask(request), &rest)) {
        std::fprintf(stderr, "cectl: %s\n", Printable(rest).c_str());
        return kFailed;
    }
    if (!rest.empty()) std::printf("%s\n", rest.c_str());
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Failure& f) {
        std::fprintf(stderr, "cectl: %s\n", f.reason.c_str());
        if (f.showUsage) std::fputs(UsageText().c_str(), stderr);
        return f.code;
    }
}
