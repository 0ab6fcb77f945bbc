// Little-endian reads from resource data the caller has already bounds-checked.
#pragma once

#include <windows.h>

#include <cstring>

namespace ce::loader {

inline DWORD Read32(const BYTE* p) {
    DWORD v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline WORD Read16(const BYTE* p) {
    WORD v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace ce::loader
