// The emulator a test puts before a program of the target machine that it starts itself
// (a target given tarnvale_use_emulator in cmake/TarnvaleTest.cmake).
#pragma once

#include <string>
#include <vector>

#include "EmulatorArgv.h"

namespace support {

// Whether this build runs the target's programs through an emulator (a cross build).
inline bool HasEmulator() { return kEmulatorArgv[0] != nullptr; }

// The emulator's arguments, its program first; none in a native build.
inline std::vector<std::string> EmulatorWords() {
    std::vector<std::string> words;
    for (const char* const* word = kEmulatorArgv; *word != nullptr; ++word) words.emplace_back(*word);
    return words;
}

}  // namespace support
