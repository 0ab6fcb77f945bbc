// Which display a process gets when CE_DISPLAY is unset: a pure function of its
// surroundings, so the rule can be read (and tested) as a table.
#pragma once

#include <vector>

namespace ce::display {

enum class DisplayKind { Headless, Terminal, Gtk };

struct Surroundings {
    bool displaySet = false;  // DISPLAY or WAYLAND_DISPLAY is set and not empty
    bool stdinTty = false;
    bool stdoutTty = false;
    bool gtkBuilt = false;
    bool terminalBuilt = false;
    bool controlSet = false;  // CE_CONTROL is set: something can drive a headless program
};

// The displays to try, best first. A failing gtk (no module, GTK does not
// initialise) gives way to the next one. Headless, which always opens, comes
// last, and only where something can drive it (CE_CONTROL): otherwise a
// window nobody can see or reach would stay for ever, so an empty list (or
// only a failing gtk) means that no display was found, and the program stops
// at its first window.
std::vector<DisplayKind> DefaultDisplays(const Surroundings& around);

}  // namespace ce::display
