#include "display/HeadlessDisplay.h"

#include "control/Escape.h"

#include <cstdio>
#include <cstdlib>

namespace ce {
namespace {

constexpr LONG kTaskbarHeight = 26;

// A side of the screen: decimal digits only (no sign, no blank), 16..16384.
bool ParseSide(const char*& p, LONG* side) {
    unsigned long value = 0;
    const char* start = p;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<unsigned long>(*p - '0');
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
    bool ok = ParseSide(p, &parsed.cx) && *p++ == 'x' && ParseSide(p, &parsed.cy) && *p == '\0';
    if (!ok) {
        std::fprintf(stderr, "CE_SCREEN=%s: expected WIDTHxHEIGHT, each 16 to 16384, e.g. 240x320\n",
                     EscapeForLine(value).c_str());
        std::exit(1);
    }
    return parsed;
}

}  // namespace

HeadlessDisplay::HeadlessDisplay() : m_screen(ScreenFromEnvironment()) {
    LONG taskbar = m_screen.cy > 4 * kTaskbarHeight ? kTaskbarHeight : 0;
    m_workArea = RECT{0, 0, m_screen.cx, m_screen.cy - taskbar};
}

}  // namespace ce
