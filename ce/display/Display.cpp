#include "display/Display.h"

#include "display/HeadlessDisplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ce {
namespace {

Display* MakeDisplay() {
    const char* name = std::getenv("CE_DISPLAY");
    if (name == nullptr || *name == '\0' || std::strcmp(name, "headless") == 0)
        return new HeadlessDisplay;
    std::fprintf(stderr, "CE_DISPLAY=%s: unknown display (known: headless)\n", name);
    std::exit(1);
}

}  // namespace

Display& TheDisplay() {
    static Display* display = MakeDisplay();  // lives to the end of the process
    return *display;
}

}  // namespace ce
