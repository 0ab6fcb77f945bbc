// Held keys on a terminal. Pure (no curses, no clock of its own).
//
// A terminal reports no releases: a held key arrives as the same key over and
// over, first after the keyboard's repeat delay (250 ms on the Linux console,
// 500 ms in GNOME and Windows, 600 ms in KDE, 660 ms by the X server's
// default), then 25 to 40 times a second. Each would be a whole press. For the
// keys that press a button (Enter, Space) a key that follows the same key by
// less than kRepeatGapMs is taken for a repeat and dropped; the gap is counted
// from the previous arrival, dropped or not, so a held key stays one press for
// as long as it is held. 750 ms covers the usual repeat delays, and a person
// who switches the radio back again presses a second time only after seeing
// the first take effect. Another key or a click ends a hold. Tab and Esc pass
// as they come (a held Tab moves the focus on, as Win32 does with its repeats;
// Esc closes at once).
#pragma once

#include "user/Input.h"

#include <cstdint>

namespace ce::display {

constexpr int64_t kRepeatGapMs = 750;

class TerminalRepeats {
public:
    // True when `key`, arriving at `nowMs` (a monotonic clock), is a press to
    // pass on; false for a repeat to drop.
    bool Pass(user::Key key, int64_t nowMs) {
        bool pressing = key == user::Key::Enter || key == user::Key::Space;
        bool repeat = pressing && m_any && m_last == key && nowMs - m_lastMs < kRepeatGapMs;
        m_any = true;
        m_last = key;
        m_lastMs = nowMs;
        return !repeat;
    }
    // Other input came (a click): the next key is a press whatever it is.
    void Interrupt() { m_any = false; }

private:
    bool m_any = false;
    user::Key m_last = user::Key::Escape;
    int64_t m_lastMs = 0;
};

}  // namespace ce::display
