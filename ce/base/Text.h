// Text conversion, the one place the layer turns UTF-8, UTF-16 and Latin-1 into
// each other. Internal.
//
// UTF-8 is read strictly: an overlong form, an encoded surrogate, a code point
// above U+10FFFF, a stray continuation byte or a sequence cut short is malformed.
// Latin-1 here is one byte per code point U+0000..U+00FF, as adapter names are
// kept (one UTF-16 unit per byte on the API side).
#pragma once

#include <string>

namespace ce::text {

// Appends code point `c` (at most U+10FFFF, no surrogate) as UTF-8. Inline, so the
// GTK module, which links none of the layer, writes text the same way.
inline void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);
std::u32string Utf16ToUtf32(const std::u16string& text);
// Each malformed sequence (as far as it goes before a byte that cannot continue
// it) becomes one U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);

std::string Latin1ToUtf8(const std::string& text);
// False (and *out untouched) for malformed UTF-8 or a code point above U+00FF.
bool Utf8ToLatin1(const std::string& text, std::string* out);
std::u16string Latin1ToUtf16(const std::string& text);
// False (and *out untouched) for a unit above 0xFF.
bool Utf16ToLatin1(const std::u16string& text, std::string* out);

}  // namespace ce::text
