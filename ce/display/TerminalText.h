// Window texts as the terminal shows them. Pure (no curses); in UTF-8 mode the
// widths come from wcwidth, so the caller's LC_CTYPE must be a UTF-8 locale.
#pragma once

#include <string>
#include <vector>

namespace ce::display {

// What one cell, or two for a wide character, shows: a character followed by
// the combining marks drawn on it.
struct Glyph {
    std::u32string chars;
    int width = 1;
};

// The UTF-16 text in glyphs. Line breaks and tabs become blanks and other
// control characters '?' (a text never reaches the terminal as a control
// sequence). With utf8 false every non-ASCII character is '?'; with utf8 true a
// character the terminal cannot print, or a lone surrogate, is U+FFFD.
std::vector<Glyph> ToGlyphs(const std::u16string& text, bool utf8);

int GlyphsWidth(const std::vector<Glyph>& glyphs);

}  // namespace ce::display
