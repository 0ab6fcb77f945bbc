// The GTK display's pure pieces: the scale from the desktop's font, CE pixels
// to desktop pixels (edges, so neighbours stay neighbours), where a control
// sits in its window, static alignment and mnemonic marks, and an icon's
// pixels as a GdkPixbuf.
#include "display/GtkIcon.h"
#include "display/GtkLayout.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ce::display::gtk {
namespace {

constexpr int kPango = 1024;
constexpr SIZE kBase{6, 13};  // an 8-point template font's dialog units

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(GtkLayout, TheTemplatesFontFollowsTheDesktopsSize) {
    struct Case {
        const char* what;
        int templatePoints, desktopSize;  // points; Pango units
        int size;                         // Pango units
        const char* css;
    } cases[] = {
        {"GTK's default 10 points: the template's size", 8, 10 * kPango, 8 * kPango, "8pt"},
        {"12 points: a fifth larger", 8, 12 * kPango, 8 * kPango * 12 / 10, "9.6pt"},
        {"20 points: twice", 8, 20 * kPango, 16 * kPango, "16pt"},
        {"9 points: smaller", 8, 9 * kPango, 8 * kPango * 9 / 10, "7.2pt"},
        {"10.5 points", 10, 10 * kPango + kPango / 2, 10 * kPango + kPango / 2, "10.5pt"},
        {"no size given: the template's", 8, 0, 8 * kPango, "8pt"},
    };
    for (const Case& c : cases) {
        int size = ControlFontSize(c.templatePoints, c.desktopSize);
        EXPECT_NEAR(c.size, size, 1) << c.what;
        EXPECT_EQ(c.css, CssPoints(size)) << c.what;
    }
}

TEST(GtkLayout, TheWindowIsWideEnoughForItsTitle) {
    struct Case {
        const char* what;
        LONG client, title, line;
        LONG width, offset;
    } cases[] = {
        {"a wide dialog: as it is", 400, 60, 17, 400, 0},
        {"a narrow one: the title and its bar, controls centred", 158, 60, 17, 60 + 8 * 17, 19},
        {"just fits", 196, 60, 17, 196, 0},
        {"an odd surplus: the extra pixel on the right", 157, 60, 17, 196, 19},
        {"no title", 100, 0, 17, 100, 0},
    };
    for (const Case& c : cases) {
        TitleRoom room = RoomForTitle(c.client, c.title, c.line);
        EXPECT_EQ(c.width, room.width) << c.what;
        EXPECT_EQ(c.offset, room.offset) << c.what;
    }
}

TEST(GtkLayout, ScaleGrowsInEighthsUntilTheDesktopFontFits) {
    struct Case {
        const char* what;
        int line, charWidth;  // Pango units
        int eighths;
    } cases[] = {
        {"smaller font: never below 1", 10 * kPango, 5 * kPango, 8},
        {"exactly the units", 13 * kPango, 6 * kPango, 8},
        {"a hair taller: next eighth", 13 * kPango + 1, 6 * kPango, 9},
        {"wider, not taller", 12 * kPango, 7 * kPango, 10},  // 7/6 -> 9.33 -> 10
        {"double DPI", 26 * kPango, 12 * kPango, 16},
        {"the larger ratio wins", 26 * kPango, 18 * kPango, 24},  // width 3x over height 2x
        {"absurd font: capped at 8x", 1000 * kPango, 6 * kPango, 64},
        {"no metrics", 0, 0, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.eighths, LayoutScale(c.line, c.charWidth, kBase).eighths) << c.what;
}

TEST(GtkLayout, RectanglesScaleByTheirEdges) {
    struct Case {
        RECT ce;
        int eighths;
        RECT desktop;
    } cases[] = {
        {{0, 0, 158, 73}, 8, {0, 0, 158, 73}},
        {{3, 5, 7, 9}, 12, {5, 8, 11, 14}},    // 4.5 -> 5, 7.5 -> 8, 10.5 -> 11, 13.5 -> 14
        {{-3, -5, 1, 2}, 12, {-5, -8, 2, 3}},  // halves away from zero on both sides
        {{10, 20, 30, 40}, 16, {20, 40, 60, 80}},
    };
    for (const Case& c : cases) {
        RECT got = ScaleRect(c.ce, Scale{c.eighths});
        EXPECT_TRUE(SameRect(c.desktop, got))
            << c.ce.left << "," << c.ce.top << " x" << c.eighths << " -> " << got.left << "," << got.top
            << "," << got.right << "," << got.bottom;
    }
    // Two controls side by side keep their shared edge at any scale.
    for (int eighths = 8; eighths <= 24; ++eighths) {
        RECT a = ScaleRect(RECT{0, 0, 37, 10}, Scale{eighths});
        RECT b = ScaleRect(RECT{37, 0, 80, 10}, Scale{eighths});
        EXPECT_EQ(a.right, b.left) << eighths;
    }
}

TEST(GtkLayout, DesktopSizesBackToCePixelsRoundDown) {
    EXPECT_EQ(1280, ToCe(1280, Scale{8}));
    EXPECT_EQ(853, ToCe(1280, Scale{12}));  // 853.33
    EXPECT_EQ(640, ToCe(1280, Scale{16}));
    EXPECT_EQ(-1, ToCe(-1, Scale{12}));  // -0.67: down, not toward zero
    // Centring in CE pixels then scaling never pushes a window past the desktop's edge.
    Scale scale{12};
    LONG screen = ToCe(1280, scale);
    EXPECT_LE(ScaleRect(RECT{0, 0, screen, 10}, scale).right, 1280);
}

TEST(GtkLayout, ChildRectIsRelativeToTheClientArea) {
    // The main dialog: a 164x99 window at (558,463) whose client area starts 3 px
    // in and 23 px down; its button at (603,525)-(678,548) on the screen.
    RECT client{561, 486, 719, 559};
    EXPECT_TRUE(SameRect(RECT{42, 39, 117, 62}, ChildRect(RECT{603, 525, 678, 548}, client, Scale{8})));
    EXPECT_TRUE(SameRect(RECT{63, 59, 176, 93}, ChildRect(RECT{603, 525, 678, 548}, client, Scale{12})));
}

TEST(GtkLayout, StaticAlignmentFromItsStyle) {
    struct Case {
        LONG style;
        bool text;
        float xalign;
    } cases[] = {
        {SS_LEFT, true, 0.0f},
        {SS_CENTER, true, 0.5f},
        {SS_RIGHT, true, 1.0f},
        {0x50020001, true, 0.5f},  // the main dialog's status text: WS_ bits around SS_CENTER
        {SS_CENTER | SS_NOPREFIX, true, 0.5f},
        {0x03, false, 0},  // SS_ICON
        {0x07, false, 0},  // SS_BLACKFRAME
    };
    for (const Case& c : cases) {
        float xalign = -1;
        EXPECT_EQ(c.text, StaticAlignment(c.style, &xalign)) << std::hex << c.style;
        if (c.text) {
            EXPECT_EQ(c.xalign, xalign) << std::hex << c.style;
        }
    }
}

TEST(GtkLayout, ControlTextDropsMnemonicMarksAndIsUtf8) {
    struct Case {
        std::u16string text;
        bool noPrefix;
        std::string shown;
    } cases[] = {
        {u"Disable", false, "Disable"},
        {u"&Enable", false, "Enable"},
        {u"Fish && Chips", false, "Fish & Chips"},
        {u"&&&x&", false, "&x"},
        {u"&Enable", true, "&Enable"},
        {u"caf\u00e9 \u2192 \U0001F4F6", false, "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x93\xb6"},
        {std::u16string(1, u'\xd800') + u"x", false, "\xef\xbf\xbdx"},  // a lone surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(c.shown, ControlText(c.text, c.noPrefix));
}

TEST(GtkIcon, PixbufKeepsEveryPixelAndItsAlpha) {
    user::Icon icon;
    icon.width = 3;
    icon.height = 2;
    for (int i = 0; i < 6; ++i) {
        uint8_t v = static_cast<uint8_t>(i * 40);
        icon.rgba.insert(icon.rgba.end(), {v, static_cast<uint8_t>(v + 1), static_cast<uint8_t>(v + 2),
                                           static_cast<uint8_t>(i == 4 ? 0 : 255)});
    }
    GdkPixbuf* pixbuf = PixbufFromIcon(icon);
    ASSERT_NE(nullptr, pixbuf);
    EXPECT_EQ(3, gdk_pixbuf_get_width(pixbuf));
    EXPECT_EQ(2, gdk_pixbuf_get_height(pixbuf));
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    EXPECT_EQ(4, gdk_pixbuf_get_n_channels(pixbuf));
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const guchar* p = pixels + y * stride + x * 4;
            const uint8_t* want = icon.rgba.data() + (y * 3 + x) * 4;
            EXPECT_EQ(0, std::memcmp(want, p, 4)) << "pixel " << x << "," << y;
        }
    }
    g_object_unref(pixbuf);
}

TEST(GtkIcon, NoPixbufForAnEmptyOrShortIcon) {
    user::Icon empty;
    EXPECT_EQ(nullptr, PixbufFromIcon(empty));
    user::Icon shortIcon;
    shortIcon.width = 2;
    shortIcon.height = 2;
    shortIcon.rgba.assign(12, 0xFF);  // one pixel short
    EXPECT_EQ(nullptr, PixbufFromIcon(shortIcon));
}

}  // namespace
}  // namespace ce::display::gtk
