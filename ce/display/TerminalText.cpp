#include "display/TerminalText.h"

#include "base/Text.h"

#include <cwchar>

namespace ce::display {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsBlankControl(char32_t c) { return c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

}  // namespace

std::vector<Glyph> ToGlyphs(const std::u16string& text, bool utf8) {
    std::vector<Glyph> glyphs;
    for (char32_t c : text::Utf16ToUtf32(text)) {
        if (IsBlankControl(c))
            c = ' ';
        else if (IsControl(c))
            c = '?';
        if (!utf8) {
            glyphs.push_back(Glyph{std::u32string(1, c < 0x80 ? c : U'?'), 1});
            continue;
        }
        int width = ::wcwidth(static_cast<wchar_t>(c));
        if (width < 0) {
            c = kReplacement;
            width = 1;
        }
        if (width == 0) {
            // A combining mark belongs to the glyph before it; one with nothing
            // to sit on is dropped rather than left to merge with a border.
            if (!glyphs.empty()) glyphs.back().chars += c;
            continue;
        }
        glyphs.push_back(Glyph{std::u32string(1, c), width});
    }
    return glyphs;
}

int GlyphsWidth(const std::vector<Glyph>& glyphs) {
    int width = 0;
    for (const Glyph& g : glyphs) width += g.width;
    return width;
}

}  // namespace ce::display
