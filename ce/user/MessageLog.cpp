/*
 * Keeps one process-wide recording of window messages, held in a heap LogState behind g_log that a
 * MessageLog installs and its destructor removes. LogMessage appends to it from whichever thread
 * runs a procedure, and the readers hand back copies. g_logLifetime is taken before the state's
 * own mutex throughout, and it keeps the state from being deleted while in use.
 */
#include "user/MessageLog.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace ce::user {
namespace {

struct LogState {
    std::mutex mutex;
    std::vector<UINT> only;
    std::vector<LoggedMessage> messages;
};

std::atomic<LogState*> g_log{nullptr};
std::mutex g_logLifetime;

}  // namespace

MessageLog::MessageLog(std::vector<UINT> only) {
    auto* state = new LogState;
    state->only = std::move(only);
    std::lock_guard<std::mutex> lock(g_logLifetime);
    // exchange returns the state of an earlier log if one is installed; otherwise it returns null,
    // and deleting null does nothing.
    delete g_log.exchange(state);
}

MessageLog::~MessageLog() {
    std::lock_guard<std::mutex> lock(g_logLifetime);
    delete g_log.exchange(nullptr);
}

std::vector<LoggedMessage> MessageLog::Messages() const {
    std::lock_guard<std::mutex> lock(g_logLifetime);
    LogState* state = g_log.load();
    if (state == nullptr) return {};
    std::lock_guard<std::mutex> inner(state->mutex);
    return state->messages;
}

std::vector<LoggedMessage> MessageLog::MessagesOf(HWND hwnd) const {
    std::vector<LoggedMessage> all = Messages();
    all.erase(
        std::remove_if(all.begin(), all.end(), [hwnd](const LoggedMessage& m) { return m.hwnd != hwnd; }),
        all.end());
    return all;
}

void MessageLog::Clear() {
    std::lock_guard<std::mutex> lock(g_logLifetime);
    if (LogState* state = g_log.load()) {
        std::lock_guard<std::mutex> inner(state->mutex);
        state->messages.clear();
    }
}

void LogMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Delivery how) {
    // With no log installed this costs one atomic load and no lock. The pointer is only a hint
    // until it is read again under g_logLifetime, since the log may be destroyed in between.
    if (g_log.load(std::memory_order_relaxed) == nullptr) return;
    std::lock_guard<std::mutex> lock(g_logLifetime);
    LogState* state = g_log.load();
    if (state == nullptr) return;
    std::lock_guard<std::mutex> inner(state->mutex);
    if (!state->only.empty() &&
        std::find(state->only.begin(), state->only.end(), message) == state->only.end())
        return;
    state->messages.push_back(LoggedMessage{hwnd, message, wParam, lParam, how});
}

}  // namespace ce::user
