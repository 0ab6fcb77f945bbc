#include "DialogRun.h"
#include "TracedCalls.h"

#include "control/ControlProtocol.h"
#include "testing/SimControl.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace apptest {
namespace {

const DWORD kRequestNotification = 0x0012081C;

// The monitor's worker listens, and the dialog has begun to read the radio again
// on the worker's first message: the first service call of IsEnabled (a search's
// open or the Power Manager's read) comes after the request in the trace, where
// the worker makes no more calls.
bool ListeningAndLookedAgain() {
    bool listening = false;
    for (const call_trace::Call& call : call_trace::CallsOf("")) {
        if (call.function == "DeviceIoControl" && call.Number(1) == kRequestNotification && !call.failed)
            listening = true;
        else if (listening && (call.function == "GetDevicePower" || call.function == "CreateFileW"))
            return true;
    }
    return false;
}

}  // namespace

DialogRun::DialogRun(std::function<int()> body) {
    ce::test::ClearTracedCalls();
    std::packaged_task<int()> task(std::move(body));
    m_result = task.get_future();
    m_thread = std::thread(std::move(task));
}

DialogRun::~DialogRun() {
    if (m_joined) return;
    if (m_result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        HWND dialog = ce::user::ActiveDialog();
        if (dialog != nullptr) ce::user::InjectClose(dialog);
    }
    Result();
}

bool DialogRun::WaitShown(bool monitored) {
    bool shown = WaitUntil([this, monitored] {
        if (monitored && !ListeningAndLookedAgain()) return false;
        m_dialog = ce::user::ActiveDialog();
        if (m_dialog == nullptr) return false;
        for (const ce::user::WindowInfo& w : ce::user::SnapshotWindows())
            if (w.hwnd == m_dialog) return w.visible;
        return false;
    });
    // A message sent from another thread is taken only between two messages: this
    // returns once the handler of the worker's first message has shown what it read.
    if (shown && monitored) ::SendMessageW(m_dialog, WM_NULL, 0, 0);
    return shown;
}

int DialogRun::Result(int ms) {
    if (m_result.wait_for(std::chrono::milliseconds(ms)) != std::future_status::ready) {
        std::fprintf(stderr, "the dialog's thread did not end within %d ms: deadlock\n", ms);
        std::abort();
    }
    if (!m_joined) {
        m_thread.join();
        m_value = m_result.get();
        // Tells the destructor that nothing is left to close or join.
        m_joined = true;
    }
    return m_value;
}

// Searches the window stored by WaitShown, which must have succeeded first.
HWND DialogRun::Control(int id) const {
    for (const ce::user::WindowInfo& w : ce::user::SnapshotWindows())
        if (w.parent == m_dialog && w.id == id) return w.hwnd;
    return nullptr;
}

std::string TextOf(int id) {
    HWND dialog = ce::user::ActiveDialog();
    for (const ce::user::WindowInfo& w : ce::user::SnapshotWindows())
        if (dialog != nullptr && w.parent == dialog && w.id == id) return ce::control::Utf16ToUtf8(w.text);
    return "<none>";
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        // Checked after done, so the condition is tested at least once, even with ms at 0.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace apptest
