// The display a process gets when CE_DISPLAY is unset, as a table of its
// surroundings: gtk where a display server is named, else terminal on a tty,
// then headless where a control socket can drive it; nothing else.
#include "display/DisplayChoice.h"

#include <gtest/gtest.h>

namespace ce::display {
namespace {

using K = DisplayKind;

TEST(DisplayChoice, DefaultDependsOnServerTerminalAndBuild) {
    struct Case {
        const char* what;
        bool server, stdinTty, stdoutTty, gtkBuilt, terminalBuilt, control;
        std::vector<DisplayKind> order;
    } cases[] = {
        // what                           server tty-in tty-out gtk   term   control
        {"desktop, started from a menu", true, false, false, true, true, false, {K::Gtk}},
        {"desktop, started in a terminal", true, true, true, true, true, false, {K::Gtk, K::Terminal}},
        {"desktop, with a control socket", true, false, false, true, true, true, {K::Gtk, K::Headless}},
        {"ssh session, no server", false, true, true, true, true, false, {K::Terminal}},
        {"ssh session, control socket", false, true, true, true, true, true, {K::Terminal, K::Headless}},
        {"cron job: no server, no tty", false, false, false, true, true, false, {}},
        {"pipe, control socket", false, false, false, true, true, true, {K::Headless}},
        {"stdout redirected", false, true, false, true, true, false, {}},
        {"stdin redirected, control", false, false, true, true, true, true, {K::Headless}},
        {"server but no GTK built", true, true, true, false, true, false, {K::Terminal}},
        {"arm32: neither built", true, true, true, false, false, false, {}},
        {"arm32: neither built, control", true, true, true, false, false, true, {K::Headless}},
        {"server, no terminal built", true, true, true, true, false, false, {K::Gtk}},
    };
    for (const Case& c : cases) {
        Surroundings around;
        around.displaySet = c.server;
        around.stdinTty = c.stdinTty;
        around.stdoutTty = c.stdoutTty;
        around.gtkBuilt = c.gtkBuilt;
        around.terminalBuilt = c.terminalBuilt;
        around.controlSet = c.control;
        EXPECT_EQ(c.order, DefaultDisplays(around)) << c.what;
    }
}

}  // namespace
}  // namespace ce::display
