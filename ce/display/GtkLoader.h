// The GTK display, loaded on demand: ce-display-gtk.so is dlopen()ed only when
// gtk is chosen or probed, so a program on another display never maps GTK.
// The module is looked for next to the executable's layer (EXE_DIR/../lib/ce/,
// where the build tree and an installed tree put it), then at the install
// location this layer was configured for.
#pragma once

#include "display/Display.h"

#include <string>

namespace ce::display {

// False in a build without the GTK display (CE_WITH_GTK=OFF).
bool GtkDisplayBuilt();

// Loads the module and opens the desktop (DISPLAY or WAYLAND_DISPLAY). Null with
// *error set (one line) when the module is missing or GTK cannot initialise.
Display* OpenGtkDisplay(std::string* error);

}  // namespace ce::display
