// A message-sequence hook for tests of the window manager. Internal to the CE
// layer. While a MessageLog lives, every message that reaches a window procedure
// (sent, dispatched or called by the system) is recorded, in order, on every
// thread. One log at a time; thread-safe.
#pragma once

#include <windows.h>

#include <vector>

namespace ce::user {

// How a message reached the procedure: sent (SendMessageW, from this thread or
// another), posted (taken from the queue by DispatchMessageW), or called by the
// window manager itself (WM_CREATE, WM_DESTROY, focus changes).
enum class Delivery { Sent, Posted, Called };

struct LoggedMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    Delivery how;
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
void LogMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Delivery how);

}  // namespace ce::user
