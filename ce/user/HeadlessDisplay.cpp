/*
 * Sets up a display from two environment variables and signals once when it is first updated. The
 * constructor reads the screen size, derives the work area from it, then reads the descriptor
 * number; an unset or empty variable selects the default, while a malformed one prints a line to
 * stderr and exits with status 1. The first Update writes to the descriptor, closes it and sets it
 * to -1, which turns later calls into no-ops.
 */
#include "user/HeadlessDisplay.h"

#include "base/Escape.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace ce {
namespace {

constexpr LONG kTaskbarHeight = 26;

// A side of the screen: decimal digits only (no sign, no blank), 16..16384.
bool ParseSide(const char*& p, LONG* side) {
    unsigned long value = 0;
    const char* start = p;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        // Checked after each digit, so a long run of digits is refused before value can overflow.
        // The lower bound has to wait for the last digit, since 240 passes through 2.
        if (value > 16384) return false;
    }
    *side = static_cast<LONG>(value);
    return p != start && value >= 16;
}

SIZE ScreenFromEnvironment() {
    SIZE size{240, 320};
    const char* value = std::getenv("CE_SCREEN");
    if (value == nullptr || *value == '\0') return size;
    const char* p = value;
    SIZE parsed{};
    // Order matters: each ParseSide moves p past its digits, and the final test refuses trailing
    // text such as 240x320x.
    bool ok = ParseSide(p, &parsed.cx) && *p++ == 'x' && ParseSide(p, &parsed.cy) && *p == '\0';
    if (!ok) {
        std::fprintf(stderr, "CE_SCREEN=%s: expected WIDTHxHEIGHT, each 16 to 16384, e.g. 240x320\n",
                     EscapeForLine(value).c_str());
        std::exit(1);
    }
    return parsed;
}

int ShownFdFromEnvironment() {
    const char* value = std::getenv("CE_SHOWN_FD");
    if (value == nullptr || *value == '\0') return -1;
    int fd = -1;
    if (!ParseShownFd(value, &fd)) {
        std::fprintf(stderr, "CE_SHOWN_FD=%s: expected a file descriptor number\n",
                     EscapeForLine(value).c_str());
        std::exit(1);
    }
    return fd;
}

}  // namespace

bool ParseShownFd(const char* value, int* fd) {
    long number = 0;
    const char* p = value;
    for (; *p >= '0' && *p <= '9'; ++p) {
        number = number * 10 + (*p - '0');
        if (number > 65535) return false;
    }
    if (p == value || *p != '\0') return false;
    *fd = static_cast<int>(number);
    return true;
}

HeadlessDisplay::HeadlessDisplay() : m_screen(ScreenFromEnvironment()) {
    // The taskbar needs a screen taller than 104 pixels: a height of 320 leaves a work area of
    // 294, a height of 104 stays whole.
    LONG taskbar = m_screen.cy > 4 * kTaskbarHeight ? kTaskbarHeight : 0;
    m_workArea = RECT{0, 0, m_screen.cx, m_screen.cy - taskbar};
    m_shownFd = ShownFdFromEnvironment();
}

void HeadlessDisplay::Update() {
    if (m_shownFd < 0) return;
    ssize_t written = ::write(m_shownFd, "shown\n", 6);
    (void)written;  // a reader that has gone away does not concern the program
    ::close(m_shownFd);
    m_shownFd = -1;
}

}  // namespace ce
