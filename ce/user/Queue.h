// One thread's message queue. Internal to ce/user.
//
// Posted messages wait in one FIFO (so messages to one window keep their order),
// messages sent from other threads in a second one that is served first. The
// eventfd is readable whenever something may be waiting: a waiter drains it,
// looks at the queue, and polls it only when the queue was empty, so no post
// is ever missed and an idle thread never wakes.
#pragma once

#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace ce::user {

class ThreadQueue;

// Posts made while the window table's lock is held, their thread woken once the lock
// is let go: declare it before the call that takes the lock. A thread woken under
// the lock would only run into it, and its waker would have to run again first.
class QueueWakes {
public:
    QueueWakes() = default;
    QueueWakes(const QueueWakes&) = delete;
    QueueWakes& operator=(const QueueWakes&) = delete;
    ~QueueWakes();
    // ThreadQueue::Post, the wake left to this object; PostPair queues both messages,
    // one after the other, or neither (with Post's failures).
    DWORD Post(const std::shared_ptr<ThreadQueue>& queue, const MSG& msg);
    DWORD PostPair(const std::shared_ptr<ThreadQueue>& queue, const MSG& first, const MSG& second);

private:
    DWORD Post(const std::shared_ptr<ThreadQueue>& queue, const MSG* messages, size_t count);
    void Add(const std::shared_ptr<ThreadQueue>& queue);
    std::shared_ptr<ThreadQueue> m_queue;
};

// The posted FIFO: a vector read from m_head on, so a queue in steady use keeps its
// storage (a deque takes a new block every few messages).
class PostedMessages {
public:
    using iterator = std::vector<MSG>::iterator;
    size_t size() const { return m_messages.size() - m_head; }
    iterator begin() { return m_messages.begin() + static_cast<std::ptrdiff_t>(m_head); }
    iterator end() { return m_messages.end(); }
    void push_back(const MSG& msg) {
        if (m_head == m_messages.size()) {
            clear();
        } else if (m_head >= 64 && m_head * 2 >= m_messages.size()) {
            m_messages.erase(m_messages.begin(), begin());
            m_head = 0;
        }
        m_messages.push_back(msg);
    }
    // The message after the erased one.
    iterator erase(iterator it) {
        if (it != begin()) return m_messages.erase(it);
        ++m_head;
        return begin();
    }
    void clear() {
        m_messages.clear();
        m_head = 0;
    }

private:
    std::vector<MSG> m_messages;
    size_t m_head = 0;
};

// A message sent from one thread to a window of another. The sender waits for
// `done`; the receiver (or the receiver's exit) sets it and wakes the sender.
struct SentMessage {
    MSG msg{};
    LRESULT result = 0;
    bool done = false;
    bool failed = false;  // the receiving thread ended first
    std::shared_ptr<ThreadQueue> sender;
};

class ThreadQueue {
public:
    static constexpr size_t kPostLimit = 10000;

    ThreadQueue();
    ~ThreadQueue();
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    // The calling thread's queue, made on first use; it dies with the thread.
    static std::shared_ptr<ThreadQueue> Current();
    // The calling thread's queue if it has one, else null. Never makes one.
    static ThreadQueue* CurrentIfAny();

    int Fd() const { return m_fd; }

    // ERROR_NOT_ENOUGH_QUOTA when the queue is full, ERROR_INVALID_WINDOW_HANDLE when
    // its thread ended.
    DWORD Post(const MSG& msg);
    void PostQuit(int exitCode);
    // The first posted message for `hwnd` (null: any; (HWND)-1: thread messages)
    // within [first, last] (0, 0: any). WM_QUIT comes when nothing else waits.
    bool Peek(MSG* msg, HWND hwnd, UINT first, UINT last, bool remove);
    void Purge(HWND hwnd);

    // False when the thread has ended.
    bool Send(const std::shared_ptr<SentMessage>& sent);
    std::shared_ptr<SentMessage> TakeSent();
    // Marks a sent message done and wakes its sender.
    static void Complete(const std::shared_ptr<SentMessage>& sent, LRESULT result, bool failed);

    // Whether a message this thread sent has been answered.
    bool Finished(const SentMessage& sent);

    void Wake();
    void Drain();
    // Blocks until the eventfd (or `extraFd`, when >= 0) is readable. True when
    // extraFd is readable.
    bool Wait(int extraFd);

    // The thread ended: pending and later sends fail, later posts fail.
    void Kill();

    // Guarded by the window table's lock (user/WindowManager.h).
    HWND focus = nullptr;
    HWND active = nullptr;

private:
    friend class QueueWakes;
    // Queues `count` messages, all or none, without waking the thread.
    DWORD Add(const MSG* messages, size_t count);

    std::mutex m_mutex;
    int m_fd = -1;
    bool m_dead = false;
    bool m_quit = false;
    int m_quitCode = 0;
    PostedMessages m_posted;
    std::deque<std::shared_ptr<SentMessage>> m_sent;
};

// Serves every message other threads have sent to this thread. True if any ran.
bool ServeSent();

}  // namespace ce::user
