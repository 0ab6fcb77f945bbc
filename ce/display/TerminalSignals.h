// Signals while the terminal display owns the terminal. Internal to the display.
//
// The terminal's own signals (SIGWINCH, SIGHUP, SIGINT, SIGTERM, SIGTSTP,
// SIGCONT) are only noted by their handlers, which may run on any thread: the
// signal's number goes into a pipe that the UI thread reads with the terminal's
// input. Crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT) put
// the terminal back first, then take the course they would have taken without
// us. A second SIGINT or SIGTERM after a close request has been passed on (or
// while the first still waits) also puts the terminal back and then ends the
// process as that signal would: the way out when the program cannot close.
#pragma once

#include <string>
#include <vector>

#include <termios.h>

namespace ce::display::signals {

// Installs the handlers; false and *error when the pipe cannot be made.
bool Install(std::string* error);
// Puts the previous handlers back and closes the pipe. Idempotent.
void Uninstall();
// Readable while noted signals wait.
int Fd();
// The noted signals, oldest first; empties the pipe.
std::vector<int> Take();
// A close request went to the program: the next SIGINT/SIGTERM ends the process.
void CloseRequested();
// What a forced end and a crash call first (async-signal-safe; null: nothing).
void OnEnd(void (*hook)());

// What puts the terminal `fd` back from any state: `reset` is written to it and
// `mode` set with tcsetattr. Armed, a crash or forced end does that (only
// write and tcsetattr, both async-signal-safe); disarmed (before a normal
// endwin, or while suspended) nothing is done.
void Arm(int fd, const termios& mode, const std::string& reset);
void Disarm();
// Disarms and does the reset now, if armed.
void ResetTerminal();

}  // namespace ce::display::signals
