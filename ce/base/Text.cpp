/*
 * Converts strings by decoding one code point at a time and writing it out in the target encoding,
 * except between Latin-1 and UTF-16, where one unit maps straight to one unit. The decoders share
 * an index with the loop that calls them and move it at least one unit per call, so the loops end
 * on malformed input too. Conversions into UTF-8, UTF-16 or UTF-32 replace what they cannot
 * decode, while those into Latin-1 refuse the whole string.
 */
#include "base/Text.h"

#include <utility>

namespace ce::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Lies outside the Unicode range, so no decoded character can be mistaken for it, not even a
// U+FFFD that was really in the text.
constexpr char32_t kMalformed = 0xFFFFFFFF;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The code point at text[*i] (moving *i past it), or kMalformed.
char32_t NextUtf8(const std::string& text, std::size_t* i) {
    const unsigned char lead = static_cast<unsigned char>(text[(*i)++]);
    if (lead < 0x80) return lead;
    int need;
    char32_t c, least;
    // C0 and C1 could only start overlong forms of values below 0x80, and F5 upwards only values
    // above U+10FFFF, so neither range is accepted as a lead byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, c = lead & 0x07, least = 0x10000;
    } else {
        return kMalformed;
    }
    for (; need > 0; --need) {
        // The byte that does not fit stays unread and starts the next call: E2 82 41 gives one
        // malformed result, then 'A'.
        if (*i >= text.size() || (static_cast<unsigned char>(text[*i]) & 0xC0) != 0x80) return kMalformed;
        // Each continuation byte adds six bits: C3 A9 starts with c = 3, and (3 << 6) | 0x29 is
        // 0xE9.
        c = (c << 6) | (static_cast<unsigned char>(text[(*i)++]) & 0x3F);
    }
    // The length is right by now but the value may not be: E0 80 80 decodes to 0, below the 0x800
    // that three bytes must reach.
    if (c < least || c > 0x10FFFF || IsSurrogate(c)) return kMalformed;
    return c;
}

// The code point at text[*i] (moving *i past it); a lone surrogate is U+FFFD.
char32_t NextUtf16(const std::u16string& text, std::size_t* i) {
    char32_t c = text[(*i)++];
    // The second unit is consumed only if it completes the pair; otherwise it is decoded by itself
    // on the next call. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && *i < text.size() && text[*i] >= 0xDC00 && text[*i] <= 0xDFFF)
        return 0x10000 + ((c - 0xD800) << 10) + (text[(*i)++] - 0xDC00);
    return IsSurrogate(c) ? kReplacement : c;
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        // The remaining 20 bits are split in two halves of ten: 0x1F600 leaves 0xF600, which gives
        // D83D and DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

}  // namespace

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) AppendUtf8(out, NextUtf16(text, &i));
    return out;
}

std::u32string Utf16ToUtf32(const std::u16string& text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) out += NextUtf16(text, &i);
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = NextUtf8(text, &i);
        AppendUtf16(out, c == kMalformed ? kReplacement : c);
    }
    return out;
}

std::string Latin1ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // The loop variable must be unsigned: where char is signed, byte 0xE9 would otherwise widen to
    // a huge code point.
    for (unsigned char c : text) AppendUtf8(out, c);
    return out;
}

bool Utf8ToLatin1(const std::string& text, std::string* out) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = NextUtf8(text, &i);
        if (c > 0xFF) return false;  // kMalformed included
        bytes += static_cast<char>(c);
    }
    *out = std::move(bytes);
    return true;
}

std::u16string Latin1ToUtf16(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (unsigned char c : text) out += static_cast<char16_t>(c);
    return out;
}

bool Utf16ToLatin1(const std::u16string& text, std::string* out) {
    std::string bytes;
    for (char16_t c : text) {
        // Surrogates are above 0xFF as well, so units can be tested singly without pairing them
        // first.
        if (c > 0xFF) return false;
        bytes += static_cast<char>(c);
    }
    *out = std::move(bytes);
    return true;
}

}  // namespace ce::text
