#include "display/GtkLayout.h"

#include "base/Text.h"

#include <algorithm>
#include <cstdint>

namespace ce::display::gtk {
namespace {

constexpr int kPangoUnit = 1024;

// The eighths at which `measured` (Pango units) fits in `base` CE pixels.
int EighthsFor(int measured, LONG base) {
    if (measured <= 0 || base <= 0) return 8;
    int64_t room = static_cast<int64_t>(base) * kPangoUnit;
    return static_cast<int>((static_cast<int64_t>(measured) * 8 + room - 1) / room);
}

LONG ScaleEdge(LONG value, Scale scale) {
    int64_t product = static_cast<int64_t>(value) * scale.eighths;
    return static_cast<LONG>(product >= 0 ? (product + 4) / 8 : -((-product + 4) / 8));
}

}  // namespace

Scale LayoutScale(int lineHeight, int charWidth, SIZE base) {
    int eighths = std::max({8, EighthsFor(lineHeight, base.cy), EighthsFor(charWidth, base.cx)});
    return Scale{std::min(eighths, 64)};
}

RECT ScaleRect(const RECT& rect, Scale scale) {
    return RECT{ScaleEdge(rect.left, scale), ScaleEdge(rect.top, scale), ScaleEdge(rect.right, scale),
                ScaleEdge(rect.bottom, scale)};
}

LONG ToCe(LONG desktop, Scale scale) {
    int64_t product = static_cast<int64_t>(desktop) * 8;
    // Division truncates towards zero, so an inexact negative quotient is lowered by one: at 10
    // eighths, -1 gives -8 / 10 = 0, then -1.
    int64_t q = product / scale.eighths;
    if (product % scale.eighths != 0 && product < 0) --q;
    return static_cast<LONG>(q);
}

RECT ChildRect(const RECT& child, const RECT& client, Scale scale) {
    RECT inside{child.left - client.left, child.top - client.top, child.right - client.left,
                child.bottom - client.top};
    return ScaleRect(inside, scale);
}

int ControlFontSize(int templatePoints, int desktopSize) {
    constexpr int64_t kGtkDefault = 10 * kPangoUnit;
    int64_t size = static_cast<int64_t>(templatePoints) * kPangoUnit;
    if (desktopSize <= 0) return static_cast<int>(size);
    return static_cast<int>((size * desktopSize + kGtkDefault / 2) / kGtkDefault);
}

std::string CssPoints(int pangoSize) {
    int tenths = (std::max(pangoSize, 0) * 10 + kPangoUnit / 2) / kPangoUnit;
    std::string out = std::to_string(tenths / 10);
    if (tenths % 10 != 0) out += "." + std::to_string(tenths % 10);
    return out + "pt";
}

// Beside the title a title bar holds the window's icon and up to four buttons
// (menu, minimise, maximise, close), each a line or more of the title's font wide
// with its margins, as openbox, metacity and xfwm4 draw them (openbox cuts the
// title of a 158-pixel window, 8 points at 96 dpi, to "Tar...ale"): eight lines
// in all, beside the title's own width.
constexpr LONG kTitleBarLines = 8;

TitleRoom RoomForTitle(LONG clientWidth, LONG titleWidth, LONG lineHeight) {
    LONG needed = titleWidth > 0 ? titleWidth + kTitleBarLines * std::max<LONG>(lineHeight, 0) : 0;
    if (needed <= clientWidth) return TitleRoom{clientWidth, 0};
    return TitleRoom{needed, (needed - clientWidth) / 2};
}

bool StaticAlignment(LONG style, float* xalign) {
    switch (style & 0x1F) {  // SS_TYPEMASK
    case SS_LEFT: *xalign = 0.0f; return true;
    case SS_CENTER: *xalign = 0.5f; return true;
    case SS_RIGHT: *xalign = 1.0f; return true;
    default: return false;
    }
}

std::string ControlText(const std::u16string& text, bool noPrefix) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (!noPrefix && c == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&')
                ++i;
            else
                continue;
        }
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // a lone surrogate
        }
        text::AppendUtf8(out, c);
    }
    return out;
}

}  // namespace ce::display::gtk
