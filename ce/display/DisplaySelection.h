// The displays' selection: CE_DISPLAY=headless|terminal|gtk chooses one. Unset, the
// process gets gtk where DISPLAY or WAYLAND_DISPLAY is set and GTK opens; else the
// terminal where standard input and output are one; else headless where CE_CONTROL is
// set (something can drive it); else no display was found, and the program stops at
// its first window with one line (DisplayChoice.h holds the rule as a table). A chosen
// display that cannot open, a terminal that cannot be driven, or an unknown value ends
// the process with one line on stderr and exit code 1. Internal.
#pragma once

namespace ce::display {

// Makes the window manager open its display through CE_DISPLAY. The start-up code
// calls it before anything uses the display.
void InstallSelection();

}  // namespace ce::display
