// Keys as a display passes them: each down and up on its own, an auto-repeat a
// down with the previous-state bit. A held Space or Enter presses the focused
// or default button once; what reaches the window procedures is Win32's.
#include <windows.h>

#include <gtest/gtest.h>

#include "Templates.h"
#include "testing/CeTest.h"
#include "user/Input.h"
#include "user/MessageLog.h"

#include <functional>
#include <string>
#include <vector>

using ce::user::Key;

namespace {

// The dialog procedure posts this to itself from WM_INITDIALOG, so the keys run from the dialog's
// own message loop, once the dialog is fully set up.
constexpr UINT kKick = WM_USER + 100;
constexpr int kToggle = 1002;
// Bit 30 of a key message's lParam: the key was already down before this message.
constexpr LPARAM kPreviousState = 0x40000000;
// Bit 31, set on a key's release.
constexpr LPARAM kTransition = static_cast<LPARAM>(0x80000000u);

struct Run {
    std::function<void()> keys;
    int toggles = 0;
};
// Points at the Run on the stack of Toggles and is null outside it, so only one run can be open at
// a time.
Run* g_run = nullptr;

// Counts the button's commands; the kick runs the keys, then Esc ends the run.
INT_PTR CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: PostMessageW(hwnd, kKick, 0, 0); return TRUE;
    case kKick:
        g_run->keys();
        // Esc comes back as WM_COMMAND with IDCANCEL, which ends the dialog. Without it the modal
        // call in Toggles would not return.
        ce::user::InjectKey(Key::Escape);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == kToggle) ++g_run->toggles;
        if (LOWORD(wParam) == IDCANCEL) EndDialog(hwnd, IDCANCEL);
        return TRUE;
    default: return FALSE;
    }
}

int Toggles(std::function<void()> keys) {
    Run run{std::move(keys)};
    g_run = &run;
    usertest::TemplateBlock block(usertest::MainDialog());
    // IDCANCEL shows that the run ended through Esc; a dialog that could not be made would give
    // another result.
    EXPECT_EQ(IDCANCEL, DialogBoxIndirectParamW(nullptr, block.get(), nullptr, CountingProc, 0));
    g_run = nullptr;
    return run.toggles;
}

// With repeats = 2 this is a first down, two downs flagged as repeats and one up: four calls.
void Hold(Key key, int repeats) {
    ce::user::InjectKeyDown(key, false);
    for (int i = 0; i < repeats; ++i) ce::user::InjectKeyDown(key, true);
    ce::user::InjectKeyUp(key);
}

TEST(KeyInput, AHeldKeyPressesTheButtonOnce) {
    static const struct {
        const char* what;
        std::function<void()> keys;
        int toggles;
    } kCases[] = {
        {"Space pressed and released", [] { Hold(Key::Space, 0); }, 1},
        {"Space held through 30 repeats", [] { Hold(Key::Space, 30); }, 1},
        {"Enter pressed and released", [] { Hold(Key::Enter, 0); }, 1},
        {"Enter held through 30 repeats", [] { Hold(Key::Enter, 30); }, 1},
        {"Space and Enter held one after the other",
         [] {
             // The release inside the first Hold completes Space's press, so Enter adds its own
             // and the count is 1 + 1 = 2.
             Hold(Key::Space, 5);
             Hold(Key::Enter, 5);
         },
         2},
        {"a press and its release together (cectl)", [] { ce::user::InjectKey(Key::Space); }, 1},
        // Held since before the dialog had the keyboard: its repeats push nothing.
        {"Space's repeats and release without its first down",
         [] {
             for (int i = 0; i < 5; ++i) ce::user::InjectKeyDown(Key::Space, true);
             ce::user::InjectKeyUp(Key::Space);
         },
         0},
        {"Space's release alone", [] { ce::user::InjectKeyUp(Key::Space); }, 0},
    };
    // Each case opens a new dialog with a count of 0, so no case sees another's presses.
    for (const auto& c : kCases) EXPECT_EQ(c.toggles, Toggles(c.keys)) << c.what;
}

TEST(KeyInput, KeyMessagesCarryWin32sStateBits) {
    ce::user::MessageLog log({WM_KEYDOWN, WM_KEYUP});
    EXPECT_EQ(1, Toggles([] { Hold(Key::Space, 2); }));
    std::vector<std::string> seen;
    for (const auto& m : log.Messages()) {
        // The Esc that closes the dialog is logged as well and is left out here.
        if (m.wParam != VK_SPACE) continue;
        // The low word of lParam is the repeat count. A release whose bits 30 and 31 are set with
        // count 1 reads "up was-down released x1".
        seen.push_back(std::string(m.message == WM_KEYDOWN ? "down" : "up") +
                       ((m.lParam & kPreviousState) ? " was-down" : "") +
                       ((m.lParam & kTransition) ? " released" : "") + " x" +
                       std::to_string(m.lParam & 0xFFFF));
    }
    EXPECT_EQ((std::vector<std::string>{"down x1", "down was-down x1", "down was-down x1",
                                        "up was-down released x1"}),
              seen);
}

TEST(KeyInput, WithoutADialogTheKeyFails) {
    SetLastError(0);
    // No dialog is open in this test, so there is no window to take the key.
    EXPECT_FALSE(ce::user::InjectKeyDown(Key::Space, false));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE), GetLastError());
    EXPECT_FALSE(ce::user::InjectKeyUp(Key::Space));
}

}  // namespace
