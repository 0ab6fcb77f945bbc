#include "user/HeadlessDisplay.h"

#include <cstdio>
#include <cstdlib>

namespace ce {
namespace {

constexpr LONG kTaskbarHeight = 26;

SIZE ScreenFromEnvironment() {
    SIZE size{240, 320};
    const char* value = std::getenv("CE_SCREEN");
    if (value == nullptr || *value == '\0') return size;
    unsigned width = 0, height = 0;
    char tail = 0;
    if (std::sscanf(value, "%ux%u%c", &width, &height, &tail) != 2 || width < 16 ||
        height < 16 || width > 16384 || height > 16384) {
        std::fprintf(stderr, "CE_SCREEN=%s: expected WIDTHxHEIGHT, e.g. 240x320\n", value);
        std::exit(1);
    }
    size.cx = static_cast<LONG>(width);
    size.cy = static_cast<LONG>(height);
    return size;
}

}  // namespace

HeadlessDisplay::HeadlessDisplay() : m_screen(ScreenFromEnvironment()) {
    LONG taskbar = m_screen.cy > 4 * kTaskbarHeight ? kTaskbarHeight : 0;
    m_workArea = RECT{0, 0, m_screen.cx, m_screen.cy - taskbar};
}

}  // namespace ce
