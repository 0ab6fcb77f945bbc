// The terminal display: the window manager's windows drawn with ncursesw on
// standard output, keys and mouse clicks from standard input.
//
// Each visible top-level window is a box with its caption in the top border;
// static texts sit as their SS_LEFT/SS_CENTER/SS_RIGHT style says, push buttons
// read "[ Text ]", the focused one in reverse video, the default one bold.
// Positions come from the windows' pixel rectangles (CellLayout.h); the
// terminal's size is the screen's size, and its last row lists the keys.
//
// Input: Enter, Space, Tab (and Shift-Tab), Esc and button-1 clicks become
// window-manager input; SIGHUP, SIGINT (Ctrl-C), SIGTERM and the terminal's
// hang-up are a close request to the active dialog; SIGWINCH lays the screen
// out again; Ctrl-Z suspends with the terminal put back. Esc waits 25 ms for a
// following key (ESCDELAY), not ncurses' default second.
#pragma once

#include "user/Display.h"

#include <string>

namespace ce::display {

// False in a build without the terminal display (CE_WITH_TERMINAL=OFF).
bool TerminalDisplayBuilt();

// Takes over the terminal on standard input and output. Null with *error set
// when they are not a terminal, or the terminal cannot be driven. The display
// puts the terminal back at Shutdown, at exit and on a crash signal.
Display* OpenTerminalDisplay(std::string* error);

}  // namespace ce::display
