/*
 * Takes a fixed screen size and an optional descriptor from the environment at construction; the
 * first Update reports on that descriptor. Unset or empty settings give the defaults, malformed
 * ones end the process with status 1.
 */
#include "display/HeadlessDisplay.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace ce {
namespace {

constexpr LONG kTaskbarHeight = 26;

SIZE ScreenFromEnvironment() {
    SIZE size{240, 320};
    const char* value = std::getenv("CE_SCREEN");
    if (value == nullptr || *value == '\0') return size;
    unsigned width = 0, height = 0;
    char tail = 0;
    // The extra %c catches trailing text: "240x320" converts two fields and passes, "240x320a"
    // converts three and is refused.
    if (std::sscanf(value, "%ux%u%c", &width, &height, &tail) != 2 || width < 16 ||
        height < 16 || width > 16384 || height > 16384) {
        std::fprintf(stderr, "CE_SCREEN=%s: expected WIDTHxHEIGHT, e.g. 240x320\n", value);
        std::exit(1);
    }
    size.cx = static_cast<LONG>(width);
    size.cy = static_cast<LONG>(height);
    return size;
}

int ShownFdFromEnvironment() {
    const char* value = std::getenv("CE_SHOWN_FD");
    if (value == nullptr || *value == '\0') return -1;
    char* end = nullptr;
    long fd = std::strtol(value, &end, 10);
    if (*end != '\0' || fd < 0 || fd > 65535) {
        std::fprintf(stderr, "CE_SHOWN_FD=%s: expected a file descriptor number\n", value);
        std::exit(1);
    }
    return static_cast<int>(fd);
}

}  // namespace

HeadlessDisplay::HeadlessDisplay() : m_screen(ScreenFromEnvironment()) {
    // Screens of 104 pixels or less get no taskbar; at 320 the work area ends at 294.
    LONG taskbar = m_screen.cy > 4 * kTaskbarHeight ? kTaskbarHeight : 0;
    m_workArea = RECT{0, 0, m_screen.cx, m_screen.cy - taskbar};
    m_shownFd = ShownFdFromEnvironment();
}

void HeadlessDisplay::Update() {
    if (m_shownFd < 0) return;
    ssize_t written = ::write(m_shownFd, "shown\n", 6);
    (void)written;  // a reader that has gone away does not concern the program
    ::close(m_shownFd);
    // Forgetting the descriptor makes the report happen once and keeps later calls from writing to
    // a reused number.
    m_shownFd = -1;
}

}  // namespace ce
