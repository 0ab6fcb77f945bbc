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
