// Display modules (ce-display-gtk.so, ce-display-terminal.so), dlopen()ed only
// when their display is chosen or probed, so a program on another display never
// maps their libraries. A module is looked for next to the executable's layer
// (EXE_DIR/../lib/ce/, where the build tree and an installed tree put it), then at
// the install location this layer was configured for. Internal.
#pragma once

#include "display/GtkHost.h"

#include <string>

namespace ce::display {

// The window manager's functions, as every module gets them.
const gtk::Host& TheModuleHost();

// Loads `moduleName` (never unloaded) and returns its entry point `symbol`, or
// null with *error set (one line naming the `what` display).
void* LoadModuleEntry(const char* moduleName, const char* symbol, const char* what,
                      std::string* error);

}  // namespace ce::display
