/*
 * Picks the display from CE_DISPLAY when the installed opener, MakeDisplay, is called.
 * OpenTerminal and MakeDisplay either return a display or end the process through Stop, so a
 * failed opening never comes back as null.
 */
#include "display/Display.h"

#include "display/TerminalDisplay.h"
#include "user/HeadlessDisplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace ce {
namespace {

[[noreturn]] void Stop(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

Display* OpenTerminal(bool chosen) {
    std::string error;
    Display* display = display::OpenTerminalDisplay(&error);
    if (display != nullptr) return display;
    // Both ways end the process; chosen only decides whether the message names the setting or
    // explains how to run without a terminal.
    if (chosen) Stop("CE_DISPLAY=terminal: " + error);
    Stop("CE_DISPLAY (unset) chose the terminal: " + error + "; set CE_DISPLAY=headless to run without one");
}

Display* MakeDisplay() {
    const char* name = std::getenv("CE_DISPLAY");
    if (name == nullptr || *name == '\0') {
        // Both ends must be terminals, so a program with piped output runs headless.
        bool onTerminal = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
        if (onTerminal && display::TerminalDisplayBuilt()) return OpenTerminal(false);
        return new HeadlessDisplay;
    }
    if (std::strcmp(name, "headless") == 0) return new HeadlessDisplay;
    if (std::strcmp(name, "terminal") == 0) return OpenTerminal(true);
    std::string known = "headless";
    if (display::TerminalDisplayBuilt()) known += ", terminal";
    Stop(std::string("CE_DISPLAY=") + name + ": unknown display (known: " + known + ")");
}

}  // namespace

void display::InstallSelection() { InstallDisplayOpener(&MakeDisplay); }

}  // namespace ce
