// A message-sequence hook for tests of the window manager. Internal to the CE
// layer. While a MessageLog lives, every message that reaches a window procedure
// (sent, dispatched or called by the system) is recorded, in order, on every
// thread. One log at a time; thread-safe.
#pragma once

#include <windows.h>

#include <vector>

namespace ce::user {

struct LoggedMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class MessageLog {
public:
    // Records only these messages; all of them when empty.
    explicit MessageLog(std::vector<UINT> only = {});
    ~MessageLog();
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    std::vector<LoggedMessage> Messages() const;
    // The recorded messages of one window.
    std::vector<LoggedMessage> MessagesOf(HWND hwnd) const;
    void Clear();
};

// Called by the window manager for each message on its way to a procedure.
void LogMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace ce::user
