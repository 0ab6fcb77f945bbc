/*
 * Tests each kind's conditions in a fixed order, so the order of the pushes is the preference;
 * with none met, the list is empty.
 */
#include "display/DisplayChoice.h"

namespace ce::display {

std::vector<DisplayKind> DefaultDisplays(const Surroundings& around) {
    std::vector<DisplayKind> order;
    if (around.gtkBuilt && around.displaySet) order.push_back(DisplayKind::Gtk);
    if (around.terminalBuilt && around.stdinTty && around.stdoutTty) order.push_back(DisplayKind::Terminal);
    if (around.controlSet) order.push_back(DisplayKind::Headless);
    return order;
}

}  // namespace ce::display
