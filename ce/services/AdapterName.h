// Adapter names cross the API as UTF-16 and live in the device as 8-bit text,
// one code unit per byte. Internal to the services.
#pragma once

#include <windows.h>

#include <string>

namespace ce {

// Narrows a NUL-terminated UTF-16 name read at most `limit` units far. False
// when no NUL lies within the limit or a unit above 0xFF makes it no 8-bit name;
// *unterminated tells the two apart.
inline bool NarrowName(LPCWSTR name, size_t limit, std::string* out, bool* unterminated) {
    std::string bytes;
    *unterminated = false;
    bool narrow = true;
    for (size_t i = 0;; ++i) {
        if (i == limit) {
            *unterminated = true;
            return false;
        }
        if (name[i] == 0) break;
        if (name[i] > 0xFF) narrow = false;
        bytes += static_cast<char>(name[i]);
    }
    if (!narrow) return false;
    *out = std::move(bytes);
    return true;
}

inline std::u16string WidenName(const std::string& name) {
    std::u16string wide;
    for (char c : name) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    return wide;
}

inline std::u16string Copy(LPCWSTR text, size_t limit) {
    std::u16string copy;
    for (size_t i = 0; i < limit && text[i]; ++i) copy += static_cast<char16_t>(text[i]);
    return copy;
}

}  // namespace ce
