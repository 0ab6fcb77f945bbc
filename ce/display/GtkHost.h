// What the GTK display module (ce-display-gtk.so) and the layer that loads it
// share. The module links GTK but not the layer: everything it needs from the
// window manager comes through this table, filled in by the layer (ModuleLoader).
// Both sides are built from one tree with one compiler, so C++ types cross.
#pragma once

#include "display/Display.h"
#include "user/Icon.h"
#include "user/Input.h"

#include <memory>
#include <string>
#include <vector>

namespace ce::display::gtk {

// Grows whenever the table or the entry point changes shape.
constexpr int kHostVersion = 3;

struct Host {
    int version = kHostVersion;
    std::vector<user::WindowInfo> (*snapshot)() = nullptr;
    HWND (*activeDialog)() = nullptr;
    bool (*click)(HWND control) = nullptr;
    bool (*key)(user::Key key) = nullptr;  // a press and its release
    bool (*keyDown)(user::Key key, bool repeat) = nullptr;
    bool (*keyUp)(user::Key key) = nullptr;
    bool (*close)(HWND window) = nullptr;
    std::shared_ptr<const user::Icon> (*icon)(HICON icon) = nullptr;
    // Dialog base units of a font of this many points.
    SIZE (*baseUnits)(int points) = nullptr;
    // Called just before a signal ends the process at once: removes what the layer
    // must not leave behind (the control socket's file). Async-signal-safe.
    void (*endingBySignal)() = nullptr;
    // The program's name to the desktop, its desktop entry's (org.example.App), or
    // null: the executable's name stands for it.
    const char* appId = nullptr;
};

// The module's one exported function (extern "C", by this name): opens the
// default GDK display and returns the display, or null with *error set. The
// host table must outlive the display.
using OpenFunction = Display* (*)(const Host* host, std::string* error);
constexpr char kOpenSymbol[] = "ce_gtk_display_open";
constexpr char kModuleName[] = "ce-display-gtk.so";

}  // namespace ce::display::gtk
