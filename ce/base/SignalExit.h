// The one file a process of the layer must not leave behind (the control socket's)
// when a signal ends it at once, so that neither atexit handlers nor destructors run.
//
// While a file is recorded, every signal that ends a process by default and still
// has its default action here gets a handler that removes the file, puts the
// default action back and lets the signal end the process as it would have: the
// same exit status, a core dump where there would have been one. A display that
// handles some of these signals itself calls RemoveNow() on its own way out.
// Internal to the CE layer.
#pragma once

#include <string>

#include <sys/types.h>

namespace ce::signal_exit {

// Records `path`, the file with this device and inode number (a file another
// process has put at the path since stays), and installs the handlers. False when
// the path is too long to record.
bool Record(const std::string& path, dev_t device, ino_t inode);
// Forgets the file and puts the default action back where a handler of ours is.
void Forget();
// Removes the recorded file if it is still the one recorded. Async-signal-safe.
void RemoveNow();

}  // namespace ce::signal_exit
