// The build without ncursesw (CE_WITH_TERMINAL=OFF).
#include "display/TerminalDisplay.h"

namespace ce::display {

bool TerminalDisplayBuilt() { return false; }

Display* OpenTerminalDisplay(std::string* error) {
    *error = "this build has no terminal display (configured with CE_WITH_TERMINAL=OFF)";
    return nullptr;
}

}  // namespace ce::display
