// The display a process gets when CE_DISPLAY is unset, as a table of its
// surroundings: gtk where a display server is named, else terminal on a tty,
// else headless; headless always closes the list.
#include "display/DisplayChoice.h"

#include <gtest/gtest.h>

namespace ce::display {
namespace {

using K = DisplayKind;

TEST(DisplayChoice, DefaultDependsOnServerTerminalAndBuild) {
    struct Case {
        const char* what;
        bool server, stdinTty, stdoutTty, gtkBuilt, terminalBuilt;
        std::vector<DisplayKind> order;
    } cases[] = {
        // what                           server tty-in tty-out gtk   term
        {"desktop, started from a menu",  true,  false, false, true,  true,  {K::Gtk, K::Headless}},
        {"desktop, started in a terminal", true, true,  true,  true,  true,  {K::Gtk, K::Terminal, K::Headless}},
        {"ssh session, no server",        false, true,  true,  true,  true,  {K::Terminal, K::Headless}},
        {"pipe, no server",               false, false, false, true,  true,  {K::Headless}},
        {"stdout redirected",             false, true,  false, true,  true,  {K::Headless}},
        {"stdin redirected",              false, false, true,  true,  true,  {K::Headless}},
        {"server but no GTK built",       true,  true,  true,  false, true,  {K::Terminal, K::Headless}},
        {"arm32: neither built",          true,  true,  true,  false, false, {K::Headless}},
        {"server, no terminal built",     true,  true,  true,  true,  false, {K::Gtk, K::Headless}},
    };
    for (const Case& c : cases) {
        Surroundings around;
        around.displaySet = c.server;
        around.stdinTty = c.stdinTty;
        around.stdoutTty = c.stdoutTty;
        around.gtkBuilt = c.gtkBuilt;
        around.terminalBuilt = c.terminalBuilt;
        EXPECT_EQ(c.order, DefaultDisplays(around)) << c.what;
    }
}

}  // namespace
}  // namespace ce::display
