// Held keys on a terminal, which reports no releases: a burst of the same
// pressing key is one press; people's own presses, and other keys, pass.
#include "display/TerminalKeys.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace ce::display {
namespace {

using user::Key;

TEST(TerminalRepeats, AHeldKeyIsOnePress) {
    struct Case {
        const char* what;
        std::vector<std::pair<Key, int64_t>> keys;  // key, arrival in ms
        std::vector<bool> passed;
    };
    std::vector<Case> cases = {
        {"Space held: a 500 ms delay, then 30 a second", {}, {}},
        {"Enter held: the X server's 660 ms delay, then 25 a second", {}, {}},
        {"two presses of Space a second apart", {{Key::Space, 0}, {Key::Space, 1000}}, {true, true}},
        {"Space, then Enter at once: another key", {{Key::Space, 0}, {Key::Enter, 10}}, {true, true}},
        {"Space, Tab, Space: the same key not in a row",
         {{Key::Space, 0}, {Key::Tab, 100}, {Key::Space, 200}},
         {true, true, true}},
        {"Tab repeats move on", {{Key::Tab, 0}, {Key::Tab, 40}, {Key::Tab, 80}}, {true, true, true}},
        {"Esc twice", {{Key::Escape, 0}, {Key::Escape, 30}}, {true, true}},
        {"a press at the gap's end passes", {{Key::Enter, 0}, {Key::Enter, kRepeatGapMs}}, {true, true}},
    };
    auto hold = [](Case& c, Key key, int64_t delay, int64_t period) {
        c.keys = {{key, 1000}};
        c.passed = {true};
        for (int64_t at = 1000 + delay; at < 3000; at += period) {
            c.keys.push_back({key, at});
            c.passed.push_back(false);
        }
        c.keys.push_back({key, 4000});  // pressed again after letting go
        c.passed.push_back(true);
    };
    hold(cases[0], Key::Space, 500, 33);
    hold(cases[1], Key::Enter, 660, 40);
    for (const Case& c : cases) {
        TerminalRepeats repeats;
        std::vector<bool> passed;
        for (const auto& [key, at] : c.keys) passed.push_back(repeats.Pass(key, at));
        EXPECT_EQ(c.passed, passed) << c.what;
    }
}

TEST(TerminalRepeats, OtherInputEndsAHold) {
    TerminalRepeats repeats;
    EXPECT_TRUE(repeats.Pass(Key::Space, 0));
    EXPECT_FALSE(repeats.Pass(Key::Space, 100));
    repeats.Interrupt();  // a click
    EXPECT_TRUE(repeats.Pass(Key::Space, 200));
}

}  // namespace
}  // namespace ce::display
