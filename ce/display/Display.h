// The displays' selection. CE_DISPLAY=headless|terminal|gtk chooses one (unset:
// terminal when stdin and stdout are a terminal, else headless; an unknown value
// ends the process with one line on stderr and exit code 1). Internal.
#pragma once

#include "user/Display.h"

namespace ce::display {

// Makes the window manager open its display through CE_DISPLAY. The start-up code
// calls it before anything uses the display.
void InstallSelection();

}  // namespace ce::display
