// What the terminal display module (ce-display-terminal.so) and the layer that
// loads it share: the module links ncursesw but not the layer, and gets the
// window manager's functions through the table the GTK module gets (GtkHost.h).
#pragma once

#include "display/GtkHost.h"

#include <string>

namespace ce::display::terminal {

// The module's one exported function (extern "C", by this name): takes over the
// terminal and returns the display, or null with *error set. The host table must
// outlive the display.
using OpenFunction = Display* (*)(const gtk::Host* host, std::string* error);
constexpr char kOpenSymbol[] = "ce_terminal_display_open";
constexpr char kModuleName[] = "ce-display-terminal.so";

}  // namespace ce::display::terminal
