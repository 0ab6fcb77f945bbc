// The Win32/CE API of the CE layer, as a Windows CE program includes it.
#ifndef CE_WINDOWS_H
#define CE_WINDOWS_H

#include <windef.h>
#include <winerror.h>
#include <winbase.h>
#include <winuser.h>
#include <kfuncs.h>

#endif  // CE_WINDOWS_H
