/*
 * Reads small text files through one guarded open. ReadFirstLine and ForEachLine both get their
 * descriptor from OpenRegularFile and fill a stack buffer through ReadUpTo, one to fetch a single
 * value, the other to stream lines to a callback. No state outlives a call, and a file that cannot
 * be opened gives false or no callback.
 */
#include "device/linux/Files.h"

#include "base/Sys.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ce::linuxdev {

namespace {

// Up to SIZE bytes, fewer only at the end of the file or on an error.
size_t ReadUpTo(int fd, char* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = sys::RetryOnEintr([&] { return ::read(fd, buffer + got, size - got); });
        // An error after some bytes looks like the end of the file: the caller gets what was read
        // so far.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

void DropBlanksAtEnd(std::string* line) {
    while (!line->empty() && (line->back() == '\r' || line->back() == ' ')) line->pop_back();
}

}  // namespace

Fd OpenRegularFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    struct stat st;
    // Checked on the open descriptor, so the type is that of the very file read later, even if the
    // path is replaced meanwhile.
    if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fd();
    return fd;
}

bool ReadFirstLine(const std::string& path, std::string* line) {
    Fd fd = OpenRegularFile(path);
    if (!fd) return false;
    // One byte more than a page tells a page-long line from a longer one.
    char buffer[kMaxAttribute + 1];
    const size_t got = ReadUpTo(fd.Get(), buffer, sizeof buffer);
    if (got == 0) return false;
    const std::string text(buffer, got);
    const size_t end = text.find('\n');
    if (end == std::string::npos && got > kMaxAttribute) return false;
    *line = text.substr(0, end);
    DropBlanksAtEnd(line);
    return true;
}

void ForEachLine(const std::string& path, const std::function<bool(const std::string&)>& each) {
    Fd fd = OpenRegularFile(path);
    if (!fd) return;
    char buffer[kMaxAttribute];
    std::string line;
    bool tooLong = false;
    for (;;) {
        const size_t got = ReadUpTo(fd.Get(), buffer, sizeof buffer);
        for (size_t i = 0; i < got; ++i) {
            if (buffer[i] != '\n') {
                // A line of exactly 4096 bytes still passes; the 4097th byte marks it too long,
                // and the rest is dropped up to its '\n'.
                tooLong = tooLong || line.size() == kMaxAttribute;
                if (!tooLong) line += buffer[i];
                continue;
            }
            if (!tooLong && !each(line)) return;
            line.clear();
            tooLong = false;
        }
        if (got < sizeof buffer) break;
    }
    if (!line.empty() && !tooLong) each(line);
}

}  // namespace ce::linuxdev
