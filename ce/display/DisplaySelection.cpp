#include "display/DisplaySelection.h"

#include "base/Escape.h"
#include "base/Module.h"
#include "base/SignalExit.h"
#include "display/DisplayChoice.h"
#include "display/ModuleHost.h"
#include "user/HeadlessDisplay.h"
#include "user/Input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <unistd.h>

// A program that has a desktop entry defines this (the build adds it), naming the
// entry; others do not, and the weak reference is null.
extern "C" const char* ce_application_id() __attribute__((weak));

namespace ce {
namespace {

using module::Id;

// The window manager's functions, as every display module gets them.
const display::ModuleHost& TheModuleHost() {
    static const display::ModuleHost host = [] {
        display::ModuleHost h;
        h.snapshot = &user::SnapshotWindows;
        h.activeDialog = &user::ActiveDialog;
        h.click = &user::InjectClick;
        h.key = &user::InjectKey;
        h.keyDown = &user::InjectKeyDown;
        h.keyUp = &user::InjectKeyUp;
        h.close = &user::InjectClose;
        h.icon = &user::LookupIcon;
        h.baseUnits = &user::FontBaseUnits;
        h.endingBySignal = &signal_exit::RemoveNow;
        h.appId = ce_application_id != nullptr ? ce_application_id() : nullptr;
        return h;
    }();
    return host;
}

// The display module's, or null with *error set (one line) when the module is missing
// or it cannot open its display.
template <Id id>
Display* OpenModule(std::string* error) {
    auto* open = module::Load<id>(error);
    return open != nullptr ? open(&TheModuleHost(), error) : nullptr;
}

[[noreturn]] void Stop(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

// Where no display was found and nothing could drive a headless one. A program
// that shows no window runs as it would headless; the first window it shows would
// be one nobody can see or close, so the program stops there with one line (at
// once: its other threads run, and there is nothing of it to put back), as other
// desktop programs do rather than run unseen for ever.
class NoDisplay : public HeadlessDisplay {
public:
    explicit NoDisplay(std::string why) : m_why(std::move(why)) {}
    void Update() override {
        for (const user::WindowInfo& window : user::SnapshotWindows()) {
            if (window.parent != nullptr || !window.visible) continue;
            std::fprintf(stderr, "%s\n", m_why.c_str());
            std::fflush(stderr);
            ::_exit(1);
        }
        HeadlessDisplay::Update();
    }

private:
    std::string m_why;
};

Display* OpenTerminal(bool chosen) {
    std::string error;
    Display* display = OpenModule<Id::TerminalDisplay>(&error);
    if (display != nullptr) return display;
    if (chosen) Stop("CE_DISPLAY=terminal: " + error);
    Stop("CE_DISPLAY (unset) chose the terminal: " + error + "; set CE_DISPLAY=headless to run without one");
}

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

Display* OpenGtk() {
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && module::Built(Id::GtkDisplay))
        Stop("CE_DISPLAY=gtk: no display server (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    std::string error;
    Display* display = OpenModule<Id::GtkDisplay>(&error);
    if (display == nullptr) Stop("CE_DISPLAY=gtk: " + error);
    return display;
}

Display* OpenDefault() {
    display::Surroundings around;
    around.displaySet = Set("DISPLAY") || Set("WAYLAND_DISPLAY");
    around.stdinTty = ::isatty(STDIN_FILENO);
    around.stdoutTty = ::isatty(STDOUT_FILENO);
    around.gtkBuilt = module::Built(Id::GtkDisplay);
    around.terminalBuilt = module::Built(Id::TerminalDisplay);
    around.controlSet = Set("CE_CONTROL");
    std::string why;
    for (display::DisplayKind kind : display::DefaultDisplays(around)) {
        if (kind == display::DisplayKind::Gtk) {
            std::string error;  // a desktop that is not there: the next display
            if (Display* display = OpenModule<Id::GtkDisplay>(&error)) return display;
            why = error;
        } else if (kind == display::DisplayKind::Terminal) {
            return OpenTerminal(false);
        } else {
            return new HeadlessDisplay;
        }
    }
    if (why.empty())
        why = around.displaySet ? "this build has no GTK display"
                                : "neither DISPLAY nor WAYLAND_DISPLAY is set";
    if (around.terminalBuilt) why += ", and standard input and output are not a terminal";
    return new NoDisplay("no display found (" + why +
                         "); choose one with CE_DISPLAY=gtk, terminal, or headless with CE_CONTROL");
}

Display* MakeDisplay() {
    const char* name = std::getenv("CE_DISPLAY");
    if (name == nullptr || *name == '\0') return OpenDefault();
    if (std::strcmp(name, "headless") == 0) return new HeadlessDisplay;
    if (std::strcmp(name, "terminal") == 0) return OpenTerminal(true);
    if (std::strcmp(name, "gtk") == 0) return OpenGtk();
    std::string known = "headless";
    if (module::Built(Id::TerminalDisplay)) known += ", terminal";
    if (module::Built(Id::GtkDisplay)) known += ", gtk";
    Stop("CE_DISPLAY=" + EscapeForLine(name) + ": unknown display (known: " + known + ")");
}

}  // namespace

void display::InstallSelection() { InstallDisplayOpener(&MakeDisplay); }

}  // namespace ce
