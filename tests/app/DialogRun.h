// Runs the program's dialog, or the whole WinMain, on a UI thread of its own, so
// that a test can watch it and poke at it from outside as a person would.
#pragma once

#include <windows.h>

#include "user/Input.h"

#include <functional>
#include <future>
#include <string>
#include <thread>

namespace apptest {

class DialogRun {
public:
    // Clears the in-memory trace (ce::test::TracedCalls), then starts `body` (DoModal or WinMain) on a new
    // thread.
    explicit DialogRun(std::function<int()> body);
    // Closes the dialog if it still runs, then joins.
    ~DialogRun();
    DialogRun(const DialogRun&) = delete;
    DialogRun& operator=(const DialogRun&) = delete;

    // Waits until the dialog runs and shows its first state and, when `monitored`,
    // until the monitor's worker has asked NDISUIO for notifications and the dialog
    // has shown the state it read again on the worker's first message; false on
    // time-out.
    bool WaitShown(bool monitored = true);
    // The body's result once it has returned within `ms`; aborts the test binary
    // when it does not (a deadlock: nothing else would end it).
    int Result(int ms = 10000);

    HWND Dialog() const { return m_dialog; }
    HWND Control(int id) const;

private:
    std::future<int> m_result;
    std::thread m_thread;
    HWND m_dialog = nullptr;
    bool m_joined = false;
    int m_value = 0;
};

// The text a control of the active dialog shows now; "<none>" without one.
std::string TextOf(int id);
// Polls `done` until it holds or `ms` pass.
bool WaitUntil(const std::function<bool()>& done, int ms = 5000);

}  // namespace apptest
