// The headless display: shows nothing and reads nothing; a virtual screen of
// CE_SCREEN=WxH pixels (default 240x320, a CE handheld) with a 26-pixel taskbar
// at the bottom outside the work area. With CE_SHOWN_FD=N it writes one line to
// file descriptor N once its first frame is shown, and closes it (a readiness
// signal for whoever started the program).
#pragma once

#include "user/Display.h"

namespace ce {

// CE_SHOWN_FD's value: decimal digits only (no sign, no blank), 0 to 65535.
bool ParseShownFd(const char* value, int* fd);

class HeadlessDisplay : public Display {
public:
    HeadlessDisplay();
    const char* Name() const override { return "headless"; }
    SIZE ScreenSize() override { return m_screen; }
    RECT WorkArea() override { return m_workArea; }
    void Update() override;

private:
    SIZE m_screen;
    RECT m_workArea;
    int m_shownFd = -1;
};

}  // namespace ce
