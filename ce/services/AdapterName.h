// Adapter names cross the API as UTF-16 and live in the device as 8-bit text,
// one code unit per byte. Internal to the services.
#pragma once

#include <windows.h>

#include "base/Text.h"

#include <string>

namespace ce {

// Narrows a NUL-terminated UTF-16 name read at most `limit` units far. False
// when no NUL lies within the limit or a unit above 0xFF makes it no 8-bit name;
// *unterminated tells the two apart.
inline bool NarrowName(LPCWSTR name, size_t limit, std::string* out, bool* unterminated) {
    size_t length = 0;
    while (length < limit && name[length] != 0) ++length;
    *unterminated = length == limit;
    return !*unterminated && text::Utf16ToLatin1(std::u16string(name, length), out);
}

inline std::u16string WidenName(const std::string& name) { return text::Latin1ToUtf16(name); }

}  // namespace ce
