// What the window manager needs from a display: how windows reach a person.
// Internal to the CE layer. One display per process, made at first use by the
// opener the displays' selection installed (display/Display.cpp: CE_DISPLAY), or,
// when none was installed, a headless one (user/HeadlessDisplay.h).
//
// Everything here runs on the UI thread (the thread that runs the modal loop),
// except ScreenSize and WorkArea, which any thread may call.
#pragma once

#include <windows.h>

namespace ce {

class Display {
public:
    virtual ~Display() = default;
    virtual const char* Name() const = 0;

    // The screen and its work area in pixels (GetSystemMetrics, SPI_GETWORKAREA).
    virtual SIZE ScreenSize() = 0;
    virtual RECT WorkArea() = 0;

    // A file descriptor the modal loop polls together with the thread's message
    // queue; -1 when the display has no input. HandleInput runs when it is readable.
    virtual int InputFd() { return -1; }
    virtual void HandleInput() {}

    // For a display with an event loop of its own (GTK's main context): blocks
    // until `queueFd`, the thread's message queue, is readable, running the
    // display's own sources (input, drawing, signals) meanwhile, and returns true.
    // It never drains queueFd; the loop does. False (the default): the display has
    // no loop of its own, and the modal loop polls InputFd with the queue instead.
    virtual bool WaitWithQueue(int queueFd) {
        (void)queueFd;
        return false;
    }

    // The window manager's visible state changed (texts, positions, focus, windows
    // shown or destroyed). Called by the loop before it blocks, once per batch.
    virtual void Update() {}

    // Puts the terminal or desktop back as it was. Idempotent; also called at exit.
    virtual void Shutdown() {}
};

// Makes the process's display; called once, on the thread that first needs it.
using DisplayOpener = Display* (*)();
// Installs the opener TheDisplay uses; effective only before the display's first use.
void InstallDisplayOpener(DisplayOpener opener);

// The process's display, made on first use; it lives to the end of the process.
Display& TheDisplay();

}  // namespace ce
