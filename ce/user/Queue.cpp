/*
 * Gives each thread that needs one a message queue made of a mutex, two FIFOs, a quit flag and an
 * eventfd. Posting and sending add under the receiver's mutex and then write to its eventfd, while
 * the owner drains, serves sent messages, peeks and polls. A sent message is answered through
 * Complete, which stores the reply under the sender's mutex and wakes the sender. When the thread
 * ends, its holder frees its windows and then kills the queue, which fails the sends still
 * waiting.
 */
#include "user/Queue.h"

#include "base/Sys.h"
#include "user/WindowManager.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace ce::user {
namespace {

struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        if (!queue) return;
        // Windows go first, so no new look-up can find this queue; Kill then fails the sends still
        // in it and refuses those from threads that already hold it.
        FreeWindowsOf(queue.get());
        queue->Kill();
    }
};

thread_local QueueHolder t_holder;

bool Matches(const MSG& msg, HWND hwnd, UINT first, UINT last) {
    if (hwnd == reinterpret_cast<HWND>(-1)) {
        if (msg.hwnd != nullptr) return false;
    } else if (hwnd != nullptr && msg.hwnd != hwnd) {
        return false;
    }
    if (first == 0 && last == 0) return true;
    return msg.message >= first && msg.message <= last;
}

}  // namespace

ThreadQueue::ThreadQueue() {
    m_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_fd < 0) std::abort();  // no queue, no window manager
}

ThreadQueue::~ThreadQueue() { close(m_fd); }

std::shared_ptr<ThreadQueue> ThreadQueue::Current() {
    if (!t_holder.queue) t_holder.queue = std::make_shared<ThreadQueue>();
    return t_holder.queue;
}

ThreadQueue* ThreadQueue::CurrentIfAny() { return t_holder.queue.get(); }

DWORD ThreadQueue::Add(const MSG* messages, size_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_dead) return ERROR_INVALID_WINDOW_HANDLE;
    // With 9999 queued, a PostPair needs 10001 places against a limit of 10000, so neither message
    // goes in.
    if (m_posted.size() + count > kPostLimit) return ERROR_NOT_ENOUGH_QUOTA;
    for (size_t i = 0; i < count; ++i) m_posted.push_back(messages[i]);
    return ERROR_SUCCESS;
}

DWORD ThreadQueue::Post(const MSG& msg) {
    DWORD error = Add(&msg, 1);
    if (error == ERROR_SUCCESS) Wake();
    return error;
}

QueueWakes::~QueueWakes() {
    if (m_queue) m_queue->Wake();
}

void QueueWakes::Add(const std::shared_ptr<ThreadQueue>& queue) {
    if (m_queue == queue) return;
    if (m_queue) m_queue->Wake();  // one thread waits for the end of the lock
    m_queue = queue;
}

DWORD QueueWakes::Post(const std::shared_ptr<ThreadQueue>& queue, const MSG* messages, size_t count) {
    DWORD error = queue->Add(messages, count);
    if (error == ERROR_SUCCESS) Add(queue);
    return error;
}

DWORD QueueWakes::Post(const std::shared_ptr<ThreadQueue>& queue, const MSG& msg) {
    return Post(queue, &msg, 1);
}

DWORD QueueWakes::PostPair(const std::shared_ptr<ThreadQueue>& queue, const MSG& first, const MSG& second) {
    const MSG messages[] = {first, second};
    return Post(queue, messages, 2);
}

void ThreadQueue::PostQuit(int exitCode) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
        m_quitCode = exitCode;
    }
    Wake();
}

bool ThreadQueue::Peek(MSG* msg, HWND hwnd, UINT first, UINT last, bool remove) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_posted.begin(); it != m_posted.end(); ++it) {
        if (!Matches(*it, hwnd, first, last)) continue;
        *msg = *it;
        if (remove) m_posted.erase(it);
        return true;
    }
    // The quit flag is looked at after the whole FIFO and obeys the range but not hwnd: WM_QUIT is
    // 0x12, so a filter of 0x100 to 0x109 leaves it pending.
    if (m_quit && (first == 0 && last == 0 ? true : WM_QUIT >= first && WM_QUIT <= last)) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(m_quitCode);
        if (remove) m_quit = false;
        return true;
    }
    return false;
}

void ThreadQueue::Purge(HWND hwnd) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_posted.begin(); it != m_posted.end();)
        it = it->hwnd == hwnd ? m_posted.erase(it) : it + 1;
}

bool ThreadQueue::Send(const std::shared_ptr<SentMessage>& sent) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_dead) return false;
        m_sent.push_back(sent);
    }
    Wake();
    return true;
}

std::shared_ptr<SentMessage> ThreadQueue::TakeSent() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sent.empty()) return nullptr;
    auto sent = m_sent.front();
    m_sent.pop_front();
    return sent;
}

void ThreadQueue::Complete(const std::shared_ptr<SentMessage>& sent, LRESULT result, bool failed) {
    // The reply is guarded by the sender's mutex, not the receiver's, because the sender reads
    // done in Finished.
    ThreadQueue& sender = *sent->sender;
    {
        std::lock_guard<std::mutex> lock(sender.m_mutex);
        sent->result = result;
        sent->failed = failed;
        sent->done = true;
    }
    sender.Wake();
}

bool ThreadQueue::Finished(const SentMessage& sent) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return sent.done;
}

void ThreadQueue::Wake() {
    // eventfd adds up its writes: three wakes before a drain leave 3, and one read takes it back
    // to 0.
    uint64_t one = 1;
    sys::RetryOnEintr([&] { return write(m_fd, &one, sizeof one); });
}

void ThreadQueue::Drain() {
    // The descriptor is non-blocking, so with no wake pending the read fails at once instead of
    // stopping the thread.
    uint64_t value;
    sys::RetryOnEintr([&] { return read(m_fd, &value, sizeof value); });
}

bool ThreadQueue::Wait(int extraFd) {
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {extraFd, POLLIN, 0}};
    int count = extraFd >= 0 ? 2 : 1;
    sys::RetryOnEintr([&] { return poll(fds, count, -1); });
    return count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void ThreadQueue::Kill() {
    std::deque<std::shared_ptr<SentMessage>> pending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_dead is set under the lock that empties m_sent, so no send can slip in between and
        // wait for ever. Complete runs after the lock is released, since two ending threads that
        // each held their own mutex could wait for the other's.
        m_dead = true;
        pending.swap(m_sent);
        m_posted.clear();
    }
    for (auto& sent : pending) Complete(sent, 0, true);
}

bool ServeSent() {
    ThreadQueue* queue = ThreadQueue::CurrentIfAny();
    if (queue == nullptr) return false;
    bool any = false;
    while (auto sent = queue->TakeSent()) {
        any = true;
        LRESULT result =
            CallProc(sent->msg.hwnd, sent->msg.message, sent->msg.wParam, sent->msg.lParam, Delivery::Sent);
        // If the window died while the message waited, CallProc gives 0 and the send still
        // completes as answered, not failed.
        ThreadQueue::Complete(sent, result, false);
    }
    return any;
}

}  // namespace ce::user
