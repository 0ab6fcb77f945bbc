// The CE layer's settings, which every program on it shares: the one list of them.
// The start-up's --help prints it; the test of the manual (crt.environment) holds the
// ENVIRONMENT section of a program's manual and the table in docs/environment.md to it, so a
// variable or a value added here and not there fails the build's tests.
// Header-only, on nothing of the layer.
#pragma once

namespace ce::crt {

struct Variable {
    const char* name;
    // The values it takes, spelt as the manual spells them: words in small letters
    // literally, a word in capitals a placeholder (FILE, PATH). Up to four.
    const char* values[4];
    const char* defaultValue;  // what unset means, where that is a value; else nullptr
    const char* help;          // what it does, for --help: lines of at most 62 characters
};

inline constexpr Variable kVariables[] = {
    {"CE_DEVICE",
     {"sim", "sim:PROFILE.json", "linux"},
     "sim",
     "the simulated device, one with a JSON profile's adapters, or\n"
     "this machine's network interfaces and WiFi radio (rfkill)"},
    {"CE_DISPLAY",
     {"gtk", "terminal", "headless"},
     nullptr,
     "where windows are shown; unset: gtk where a desktop is\n"
     "reachable, else terminal on a terminal, else headless if\n"
     "CE_CONTROL is set"},
    {"CE_SCREEN", {"WIDTHxHEIGHT"}, "240x320", "the headless display's screen, in pixels"},
    {"CE_SHOWN_FD",
     {"FD"},
     nullptr,
     "a descriptor the program was started with: the headless\n"
     "display writes \"shown\" to it at its first frame"},
    {"CE_TRACE", {"1", "FILE"}, nullptr, "one line per CE API call, to stderr or appended to FILE"},
    {"CE_CONTROL", {"PATH"}, nullptr, "listen on a Unix socket at PATH for automation (cectl)"},
};

}  // namespace ce::crt
