// Modules of the layer (its displays, the linux device), dlopen()ed only when chosen,
// so a program that does not choose one never maps its libraries. A module is looked
// for next to the executable's layer (EXE_DIR/../lib/ce/, where the build tree and an
// installed tree put it), then in the install directory the layer was configured for.
// Internal.
#pragma once

#include <string>

namespace ce {

// Loads `name` (never unloaded: what it makes lives to the end of the process) and
// returns its entry point `symbol`, or null with *error set to one line naming
// `what` ("GTK display", "linux device").
void* LoadModuleEntry(const char* name, const char* installDir, const char* symbol,
                      const char* what, std::string* error);

}  // namespace ce
