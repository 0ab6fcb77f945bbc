#include "display/TerminalText.h"

#include <cwchar>

namespace ce::display {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::u32string DecodeUtf16(const std::u16string& text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = kReplacement;
        }
        out += c;
    }
    return out;
}

bool IsBlankControl(char32_t c) { return c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

}  // namespace

std::vector<Glyph> ToGlyphs(const std::u16string& text, bool utf8) {
    std::vector<Glyph> glyphs;
    for (char32_t c : DecodeUtf16(text)) {
        if (IsBlankControl(c)) c = ' ';
        else if (IsControl(c)) c = '?';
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
