// Window texts as terminal glyphs: what reaches the screen for controls,
// non-ASCII text in UTF-8 and other locales, and broken UTF-16.
#include "display/TerminalText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace ce::display {
namespace {

// Runs a table of UTF-16 texts through ToGlyphs and checks three things about each result: the
// glyphs' characters joined in order, the number of glyphs, and the columns reported by
// GlyphsWidth. The fixture sets a UTF-8 character locale before the test and goes back to "C"
// after it. The locale is therefore the same for every row, and only the utf8 argument tells the
// two output forms apart.
std::u32string Shown(const std::vector<Glyph>& glyphs) {
    std::u32string out;
    for (const Glyph& g : glyphs) out += g.chars;
    return out;
}

class TerminalText : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    }
    void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

TEST_F(TerminalText, GlyphsAndWidths) {
    struct Case {
        const char* what;
        std::u16string text;
        bool utf8;
        std::u32string shown;
        size_t glyphs;
        int width;
    } cases[] = {
        {"ascii", u"WiFi is enabled.", false, U"WiFi is enabled.", 16, 16},
        {"latin, utf8", u"Caf\u00e9", true, U"Caf\u00e9", 4, 4},
        {"latin, other locale", u"Caf\u00e9", false, U"Caf?", 4, 4},
        {"wide, utf8", u"\u4e2d\u6587", true, U"\u4e2d\u6587", 2, 4},
        {"surrogate pair, utf8", u"a\U0001F600", true, U"a\U0001F600", 2, 3},
        {"surrogate pair, other locale", u"a\U0001F600", false, U"a?", 2, 2},
        {"lone high surrogate", std::u16string(u"x") + char16_t(0xD800) + u"y", true, U"x\uFFFDy", 3, 3},
        {"lone low surrogate", std::u16string(u"x") + char16_t(0xDC00), false, U"x?", 2, 2},
        {"combining mark joins its letter", u"e\u0301t", true, U"e\u0301t", 2, 2},
        {"combining mark with nothing before it", u"\u0301a", true, U"a", 1, 1},
        {"line breaks and tabs are blanks", u"a\tb\r\nc", false, U"a b  c", 6, 6},
        {"escape sequence never reaches the terminal", u"\x1b[2J", true, U"?[2J", 4, 4},
        {"C1 control", u"a\u009bb", true, U"a?b", 3, 3},
        {"delete", u"a\x7f", false, U"a?", 2, 2},
        {"empty", u"", true, U"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Glyph> glyphs = ToGlyphs(c.text, c.utf8);
        EXPECT_TRUE(Shown(glyphs) == c.shown);
        EXPECT_EQ(c.glyphs, glyphs.size());
        EXPECT_EQ(c.width, GlyphsWidth(glyphs));
    }
}

}  // namespace
}  // namespace ce::display
