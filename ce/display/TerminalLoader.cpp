/*
 * Looks up the terminal module's open function at call time and hands it the module host; a null
 * entry yields a null display.
 */
#include "display/TerminalDisplay.h"

#include "display/ModuleLoader.h"
#include "display/TerminalHost.h"

namespace ce::display {

bool TerminalDisplayBuilt() { return true; }

Display* OpenTerminalDisplay(std::string* error) {
    auto open = reinterpret_cast<terminal::OpenFunction>(
        LoadModuleEntry(terminal::kModuleName, terminal::kOpenSymbol, "terminal", error));
    return open != nullptr ? open(&TheModuleHost(), error) : nullptr;
}

}  // namespace ce::display
