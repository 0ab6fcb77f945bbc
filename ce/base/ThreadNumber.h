// Small, stable thread numbers: 1 for the process's initial thread, then 2, 3, ...
// in order of first use; the same number GetCurrentThreadId returns. Internal.
#pragma once

#include <windows.h>

namespace ce {

DWORD CurrentThreadNumber();
// A number no thread has yet, for a thread about to be created.
DWORD NewThreadNumber();
// Gives the calling thread the number reserved for it by NewThreadNumber.
void AdoptThreadNumber(DWORD number);

}  // namespace ce
