// The bare baselines: what the same work costs with nothing but the C++ standard
// library and a futex. No CE layer code is used here.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Pin.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bench {

// A sequence number one thread bumps and another waits for: one condvar hop.
class CondvarMailbox {
public:
    void Post() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_posted;
        }
        m_changed.notify_one();
    }
    // Waits for the next post after the ones already taken.
    void Take() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_posted > m_taken; });
        ++m_taken;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_posted = 0;
    uint64_t m_taken = 0;
};

// The same with a bare futex word: one hop with one system call on each side.
class FutexMailbox {
public:
    void Post() {
        m_posted.fetch_add(1, std::memory_order_release);
        Futex(FUTEX_WAKE_PRIVATE, 1);
    }
    void Take() {
        for (;;) {
            uint32_t posted = m_posted.load(std::memory_order_acquire);
            if (posted != m_taken) break;
            Futex(FUTEX_WAIT_PRIVATE, posted);
        }
        ++m_taken;
    }

private:
    void Futex(int op, uint32_t value) {
        ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_posted), op, value, nullptr, nullptr, 0);
    }
    std::atomic<uint32_t> m_posted{0};
    uint32_t m_taken = 0;
};

// A partner thread (pinned to slot 1) that answers each ping with a pong: a round
// trip is two hops.
template <class Mailbox>
class PingPong {
public:
    PingPong()
        : m_partner([this] {
              Pin(1);
              for (;;) {
                  m_ping.Take();
                  if (m_stop.load(std::memory_order_relaxed)) return;
                  m_pong.Post();
              }
          }) {}
    ~PingPong() {
        m_stop = true;
        m_ping.Post();
        m_partner.join();
    }
    void RoundTrip() {
        m_ping.Post();
        m_pong.Take();
    }

private:
    Mailbox m_ping, m_pong;
    std::atomic<bool> m_stop{false};
    std::thread m_partner;
};

// A bounded queue of fixed-size records under one mutex and two condvars, its
// slots allocated once: the floor of a point-to-point message queue.
template <std::size_t Size>
class BareQueue {
public:
    using Record = std::array<unsigned char, Size>;
    explicit BareQueue(std::size_t capacity) : m_slots(capacity) {}

    void Write(const void* data) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_notFull.wait(lock, [this] { return m_count < m_slots.size(); });
        std::memcpy(m_slots[(m_head + m_count) % m_slots.size()].data(), data, Size);
        ++m_count;
        lock.unlock();
        m_notEmpty.notify_one();
    }
    void Read(void* data) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_notEmpty.wait(lock, [this] { return m_count > 0; });
        std::memcpy(data, m_slots[m_head].data(), Size);
        m_head = (m_head + 1) % m_slots.size();
        --m_count;
        lock.unlock();
        m_notFull.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_notEmpty, m_notFull;
    std::vector<Record> m_slots;
    std::size_t m_head = 0, m_count = 0;
};

// A bare handle table: slots with a generation, reused oldest first, objects
// reference counted; look-ups under one mutex. Holds auto-reset "events".
class BareHandles {
public:
    struct Event {
        std::mutex mutex;
        bool signalled = false;
    };

    uint32_t Create() {
        auto event = std::make_shared<Event>();
        std::lock_guard<std::mutex> lock(m_mutex);
        uint32_t slot;
        if (!m_free.empty()) {
            slot = m_free.front();
            m_free.pop_front();
        } else {
            slot = static_cast<uint32_t>(m_slots.size());
            m_slots.emplace_back();
        }
        m_slots[slot].object = std::move(event);
        return m_slots[slot].generation << 20 | slot;
    }
    bool Close(uint32_t handle) {
        std::shared_ptr<Event> gone;
        std::lock_guard<std::mutex> lock(m_mutex);
        Slot* slot = Find(handle);
        if (slot == nullptr) return false;
        gone = std::move(slot->object);
        ++slot->generation;
        m_free.push_back(handle & 0xFFFFF);
        return true;
    }
    std::shared_ptr<Event> Get(uint32_t handle) {
        std::lock_guard<std::mutex> lock(m_mutex);
        Slot* slot = Find(handle);
        return slot != nullptr ? slot->object : nullptr;
    }
    bool Set(uint32_t handle) {
        std::shared_ptr<Event> event = Get(handle);
        if (!event) return false;
        std::lock_guard<std::mutex> lock(event->mutex);
        event->signalled = true;
        return true;
    }

private:
    struct Slot {
        uint32_t generation = 1;
        std::shared_ptr<Event> object;
    };
    Slot* Find(uint32_t handle) {
        uint32_t index = handle & 0xFFFFF;
        if (index >= m_slots.size()) return nullptr;
        Slot& slot = m_slots[index];
        if (!slot.object || slot.generation != handle >> 20) return nullptr;
        return &slot;
    }
    std::mutex m_mutex;
    std::vector<Slot> m_slots;
    std::deque<uint32_t> m_free;
};

}  // namespace bench
