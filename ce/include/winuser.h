// Window manager API (placeholder until the window manager lands).
#ifndef CE_WINUSER_H
#define CE_WINUSER_H
#include <windef.h>
#endif  // CE_WINUSER_H
