// Point-to-point message queues. Internal to the CE layer.
//
// One MsgQueueCore holds the messages; every handle is its own MsgQueueEnd, a
// read end or a write end. Counts of open read and write handles decide when a
// queue is broken: a read of an empty queue with no write handle open, or a
// write with no read handle open, fails with ERROR_PIPE_NOT_CONNECTED unless the
// queue was made with MSGQUEUE_ALLOW_BROKEN; a blocked read or write is woken when
// the last handle of the other side closes.
//
// Signals (level-triggered, never consumed by a wait): a read end while a message
// waits; a write end while the queue has room.
//
// Order: messages are read in the order written, except that one alert message
// (MSGQUEUE_MSGALERT) at a time goes ahead of the others; an alert written while
// another waits is queued at the end as a normal message, as CE documents.
//
// Storage: messages sit in a ring of slots that only grows, each message in a buffer
// of its own. A read keeps the buffer it emptied among the spare ones, and a write
// takes a spare before it makes a new one, so there are only ever as many buffers
// as the most messages queued at once (not one for every slot of a ring grown past
// them). Without MSGQUEUE_NOPRECOMMIT and with a message limit, every buffer is
// reserved when the queue is made: a write needs no new buffer. Otherwise the
// storage stays at the queue's high-water mark, and a queue in steady use, or
// filled again after a burst, allocates nothing.
//
// All state is guarded by the dispatcher lock; the threads a change releases are
// woken once it is let go.
#pragma once

#include "kernel/Object.h"

#include <msgqueue.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace ce {

class MsgQueueEnd;

class MsgQueueCore {
public:
    MsgQueueCore(DWORD flags, DWORD maxMessages, DWORD maxMessageSize, std::u16string name, bool named);
    ~MsgQueueCore();

    // Reserves precommitted buffers; false when that much memory cannot be had.
    bool Precommit();

    DWORD Read(void* buffer, DWORD size, DWORD* bytesRead, DWORD timeout, DWORD* flags);
    DWORD Write(const void* data, DWORD size, DWORD timeout, DWORD flags);
    void Info(MSGQUEUEINFO* info);
    DWORD MaxMessageSize() const { return m_maxMessageSize; }

    // Under the dispatcher lock.
    bool HasMessage() const { return m_count != 0; }
    bool HasRoom() const { return m_maxMessages == 0 || m_count < m_maxMessages; }
    void Attach(MsgQueueEnd* end);
    void Detach(MsgQueueEnd* end);
    void HandleClosed(bool readEnd);

private:
    struct Message {
        std::vector<BYTE> data;
        bool alert = false;
    };
    bool Broken(DWORD otherSide) const { return otherSide == 0 && (m_flags & MSGQUEUE_ALLOW_BROKEN) == 0; }
    void WakeEnds(bool readEnds, Wakes& wakes);
    Message& Front() { return m_ring[m_head]; }
    void PopFront();
    // A slot at the front or the back of the ring; false when it cannot grow.
    bool PushSlot(bool front, Message** slot);

    const DWORD m_flags;
    const DWORD m_maxMessages;
    const DWORD m_maxMessageSize;
    const std::u16string m_name;
    const bool m_named;
    std::vector<Message> m_ring;             // m_count messages from m_head on, wrapping
    std::vector<std::vector<BYTE>> m_spare;  // emptied buffers; room for one per slot
    size_t m_head = 0;
    DWORD m_count = 0;
    bool m_alertWaiting = false;
    DWORD m_mostMessages = 0;
    DWORD m_readers = 0;
    DWORD m_writers = 0;
    std::vector<MsgQueueEnd*> m_ends;
    std::condition_variable m_readable;  // a message arrived or the last writer left
    std::condition_variable m_writable;  // room appeared or the last reader left
    DWORD m_blockedReads = 0;            // threads waiting on m_readable
    DWORD m_blockedWrites = 0;           // threads waiting on m_writable
};

class MsgQueueEnd final : public Waitable {
public:
    static constexpr ObjectType kType = ObjectType::MsgQueue;
    MsgQueueEnd(std::shared_ptr<MsgQueueCore> core, bool readEnd);
    ~MsgQueueEnd() override;

    MsgQueueCore& Core() const { return *m_core; }
    const std::shared_ptr<MsgQueueCore>& CoreOwner() const { return m_core; }
    bool IsReadEnd() const { return m_readEnd; }

    bool IsSignalled() const override { return m_readEnd ? m_core->HasMessage() : m_core->HasRoom(); }
    void OnHandleClosed() override;
    // False once its handle is closed (every end has exactly one).
    bool HandleOpen() const { return m_handleOpen.load(std::memory_order_acquire); }

private:
    const std::shared_ptr<MsgQueueCore> m_core;
    const bool m_readEnd;
    std::atomic<bool> m_handleOpen{true};
};

// WriteMsgQueue(handle, ...) for a caller in the layer that keeps `end`, the object
// of a handle it opened itself (a driver's notification queue), so that a message
// costs no look-up of the handle: the same checks, result, last error, injected
// fault and trace line. Once the handle is closed it fails with ERROR_INVALID_HANDLE,
// as WriteMsgQueue would.
BOOL WriteMsgQueueEnd(MsgQueueEnd& end, HANDLE handle, const void* data, DWORD size, DWORD timeout,
                      DWORD flags);

}  // namespace ce
