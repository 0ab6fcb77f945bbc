#include "display/Display.h"

#include "display/HeadlessDisplay.h"
#include "display/TerminalDisplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace ce {
namespace {

[[noreturn]] void Stop(const char* name, const std::string& why) {
    std::fprintf(stderr, "CE_DISPLAY=%s: %s\n", name, why.c_str());
    std::exit(1);
}

Display* OpenTerminal(const char* shownName) {
    std::string error;
    Display* display = display::OpenTerminalDisplay(&error);
    if (display == nullptr) Stop(shownName, error);
    return display;
}

Display* MakeDisplay() {
    const char* name = std::getenv("CE_DISPLAY");
    if (name == nullptr || *name == '\0') {
        bool onTerminal = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
        if (onTerminal && display::TerminalDisplayBuilt()) return OpenTerminal("(unset, on a terminal)");
        return new HeadlessDisplay;
    }
    if (std::strcmp(name, "headless") == 0) return new HeadlessDisplay;
    if (std::strcmp(name, "terminal") == 0) return OpenTerminal(name);
    std::string known = "unknown display (known: headless";
    if (display::TerminalDisplayBuilt()) known += ", terminal";
    Stop(name, known + ")");
}

}  // namespace

Display& TheDisplay() {
    static Display* display = MakeDisplay();  // lives to the end of the process
    return *display;
}

}  // namespace ce
