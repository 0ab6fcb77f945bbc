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
};

// The displays to try, best first; headless is always last and always opens.
// A failing gtk (no module, GTK does not initialise) gives way to the next one.
std::vector<DisplayKind> DefaultDisplays(const Surroundings& around);

}  // namespace ce::display
