// What a display module (ce-display-gtk.so, ce-display-terminal.so) gets from the
// layer that loads it. A module links its toolkit but not the layer: everything it
// needs from the window manager comes through this table, which the display
// selection fills in and hands to the module's entry point (base/Module.h).
#pragma once

#include "user/Display.h"
#include "user/Icon.h"
#include "user/Input.h"

#include <memory>
#include <vector>

namespace ce::display {

// Grows whenever the table or a display module's entry point changes shape.
constexpr int kModuleHostVersion = 3;

struct ModuleHost {
    int version = kModuleHostVersion;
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

}  // namespace ce::display
