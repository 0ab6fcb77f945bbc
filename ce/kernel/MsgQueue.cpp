#include "kernel/MsgQueue.h"

#include "base/Api.h"
#include "kernel/HandleTable.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <new>

namespace ce {
namespace {

// Precommitting more than this is refused with ERROR_OUTOFMEMORY.
constexpr uint64_t kMaxPrecommitBytes = 64ull << 20;

// Named queues, by exact (case-sensitive) name. Guarded by its own lock, which is
// never held together with the dispatcher lock.
struct NameRegistry {
    std::mutex lock;
    // Weak pointers, so that the registry does not keep a queue alive once its last end is gone.
    std::map<std::u16string, std::weak_ptr<MsgQueueCore>> queues;
};

// Allocated once and never freed, so a queue destroyed during process exit can still lock the
// registry.
NameRegistry& Names() {
    static NameRegistry* names = new NameRegistry;
    return *names;
}

// Waits on `cv` until `ready` or the time-out; false on time-out. *blocked counts
// the threads waiting, so that a change with nobody waiting wakes nobody.
template <class Ready>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD timeout, DWORD* blocked,
             Ready ready) {
    if (ready()) return true;
    if (timeout == 0) return false;
    ++*blocked;
    bool met = true;
    if (timeout == INFINITE)
        cv.wait(lock, ready);
    else
        met =
            cv.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout), ready);
    --*blocked;
    return met;
}

}  // namespace

MsgQueueCore::MsgQueueCore(DWORD flags, DWORD maxMessages, DWORD maxMessageSize, std::u16string name,
                           bool named)
    : m_flags(flags), m_maxMessages(maxMessages), m_maxMessageSize(maxMessageSize), m_name(std::move(name)),
      m_named(named) {}

MsgQueueCore::~MsgQueueCore() {
    if (!m_named) return;
    NameRegistry& names = Names();
    std::lock_guard<std::mutex> guard(names.lock);
    auto it = names.queues.find(m_name);
    // Between the last reference going and this lock being taken, another thread may have created
    // a new queue under the same name. Its entry is not expired and must stay.
    if (it != names.queues.end() && it->second.expired()) names.queues.erase(it);
}

bool MsgQueueCore::Precommit() {
    if ((m_flags & MSGQUEUE_NOPRECOMMIT) != 0 || m_maxMessages == 0) return true;
    if (uint64_t(m_maxMessages) * m_maxMessageSize > kMaxPrecommitBytes) return false;
    try {
        m_ring.resize(m_maxMessages);
        m_spare.reserve(m_maxMessages);
        for (Message& slot : m_ring) slot.data.reserve(m_maxMessageSize);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Called with the dispatcher lock held. The core keeps a raw pointer, which is valid because the
// end's destructor calls Detach.
void MsgQueueCore::Attach(MsgQueueEnd* end) {
    m_ends.push_back(end);
    ++(end->IsReadEnd() ? m_readers : m_writers);
}

void MsgQueueCore::Detach(MsgQueueEnd* end) { m_ends.erase(std::find(m_ends.begin(), m_ends.end(), end)); }

void MsgQueueCore::PopFront() {
    std::vector<BYTE>& data = m_ring[m_head].data;
    if (data.capacity() != 0) {  // kept for the next write; m_spare has room for every buffer
        data.clear();
        m_spare.push_back(std::move(data));
        data = std::vector<BYTE>();
    }
    m_head = (m_head + 1) % m_ring.size();
    --m_count;
}

bool MsgQueueCore::PushSlot(bool front, Message** slot) {
    if (m_count == m_ring.size()) {
        try {
            // Every slot moves, its buffer with it: the free ones keep theirs too.
            std::vector<Message> grown(std::max<size_t>(8, m_ring.size() * 2));
            m_spare.reserve(grown.size());
            for (size_t i = 0; i < m_ring.size(); ++i)
                grown[i] = std::move(m_ring[(m_head + i) % m_ring.size()]);
            m_ring = std::move(grown);
            m_head = 0;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    if (front) {
        m_head = (m_head + m_ring.size() - 1) % m_ring.size();
        *slot = &m_ring[m_head];
    } else {
        *slot = &m_ring[(m_head + m_count) % m_ring.size()];
    }
    ++m_count;
    return true;
}

// Wakes all blocked threads on the other side when the last handle of this side closes, because
// each must test again whether the queue is broken. Waking one would leave the others asleep.
void MsgQueueCore::HandleClosed(bool readEnd) {
    if (readEnd) {
        if (--m_readers == 0) m_writable.notify_all();
    } else {
        if (--m_writers == 0) m_readable.notify_all();
    }
}

void MsgQueueCore::WakeEnds(bool readEnds, Wakes& wakes) {
    for (MsgQueueEnd* end : m_ends)
        if (end->IsReadEnd() == readEnds) end->WakeWaiters(wakes);
}

DWORD MsgQueueCore::Read(void* buffer, DWORD size, DWORD* bytesRead, DWORD timeout, DWORD* flags) {
    Wakes wakes;
    std::unique_lock<std::mutex> lock(DispatcherLock());
    bool ready = WaitFor(m_readable, lock, timeout, &m_blockedReads,
                         [this] { return m_count != 0 || Broken(m_writers); });
    if (m_count == 0) return ready ? ERROR_PIPE_NOT_CONNECTED : ERROR_TIMEOUT;
    Message& message = Front();
    DWORD length = static_cast<DWORD>(message.data.size());
    *bytesRead = length;
    if (length > size) return ERROR_INSUFFICIENT_BUFFER;  // the message stays queued
    if (length != 0) std::memcpy(buffer, message.data.data(), length);
    *flags = message.alert ? MSGQUEUE_MSGALERT : 0;
    if (message.alert) m_alertWaiting = false;
    PopFront();
    WakeEnds(false, wakes);
    const bool wakeWriter = m_blockedWrites != 0;
    lock.unlock();
    if (wakeWriter) m_writable.notify_one();  // the caller's end keeps the queue alive
    return ERROR_SUCCESS;
}

DWORD MsgQueueCore::Write(const void* data, DWORD size, DWORD timeout, DWORD flags) {
    const bool alert = (flags & MSGQUEUE_MSGALERT) != 0;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    Wakes wakes;
    std::unique_lock<std::mutex> lock(DispatcherLock());
    bool ready = WaitFor(m_writable, lock, timeout, &m_blockedWrites,
                         [this] { return HasRoom() || Broken(m_readers); });
    if (Broken(m_readers)) return ERROR_PIPE_NOT_CONNECTED;
    if (!ready) return ERROR_TIMEOUT;
    const bool ahead = alert && !m_alertWaiting;
    Message* slot;
    if (!PushSlot(ahead, &slot)) return ERROR_OUTOFMEMORY;
    if (slot->data.capacity() < size && !m_spare.empty()) {
        slot->data = std::move(m_spare.back());
        m_spare.pop_back();
    }
    try {
        slot->data.assign(bytes, bytes + size);  // within the buffer once there is one
    } catch (const std::bad_alloc&) {
        if (ahead) m_head = (m_head + 1) % m_ring.size();  // the slot goes back, unused
        --m_count;
        return ERROR_OUTOFMEMORY;
    }
    slot->alert = ahead;
    if (ahead) m_alertWaiting = true;
    m_mostMessages = std::max<DWORD>(m_mostMessages, m_count);
    WakeEnds(true, wakes);
    const bool wakeReader = m_blockedReads != 0;
    lock.unlock();
    if (wakeReader) m_readable.notify_one();  // the caller's end keeps the queue alive
    return ERROR_SUCCESS;
}

void MsgQueueCore::Info(MSGQUEUEINFO* info) {
    std::lock_guard<std::mutex> guard(DispatcherLock());
    info->dwFlags = m_flags;
    info->dwMaxMessages = m_maxMessages;
    info->cbMaxMessage = m_maxMessageSize;
    info->dwCurrentMessages = m_count;
    info->dwMaxQueueMessages = m_mostMessages;
    // The fields are 16 bits wide, so larger counts are capped; a plain cast would turn 65536 into
    // 0.
    info->wNumReaders = static_cast<WORD>(std::min<DWORD>(m_readers, 0xFFFF));
    info->wNumWriters = static_cast<WORD>(std::min<DWORD>(m_writers, 0xFFFF));
}

MsgQueueEnd::MsgQueueEnd(std::shared_ptr<MsgQueueCore> core, bool readEnd)
    : Waitable(kType), m_core(std::move(core)), m_readEnd(readEnd) {
    std::lock_guard<std::mutex> guard(DispatcherLock());
    m_core->Attach(this);
}

// The guard ends with this body, before m_core is released. If that destroys the core, its
// destructor takes the registry lock without the dispatcher lock held.
MsgQueueEnd::~MsgQueueEnd() {
    std::lock_guard<std::mutex> guard(DispatcherLock());
    m_core->Detach(this);
}

void MsgQueueEnd::OnHandleClosed() {
    m_handleOpen.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> guard(DispatcherLock());
    m_core->HandleClosed(m_readEnd);
}

}  // namespace ce

using ce::trace::Dec;
using ce::trace::Hex;
using ce::trace::Str;

namespace {

constexpr DWORD kCreateFlags = MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN;

// A handle for a new end of `core`.
DWORD NewEnd(std::shared_ptr<ce::MsgQueueCore> core, bool readEnd, HANDLE* handle) {
    auto end = std::make_shared<ce::MsgQueueEnd>(std::move(core), readEnd);
    *handle = ce::HandleTable::Instance().Insert(end);
    if (*handle != nullptr) return ERROR_SUCCESS;
    // The constructor has already counted this end as a reader or writer. Without taking that
    // back, the other side would go on seeing an end that has no handle.
    end->OnHandleClosed();
    return ERROR_NOT_ENOUGH_MEMORY;
}

DWORD CreateQueue(LPCWSTR lpName, const MSGQUEUEOPTIONS* options, HANDLE* handle, DWORD* noted) {
    if (options == nullptr || options->dwSize != sizeof(MSGQUEUEOPTIONS) ||
        (options->dwFlags & ~kCreateFlags) != 0 || options->cbMaxMessage == 0)
        return ERROR_INVALID_PARAMETER;
    std::u16string name;
    if (lpName != nullptr) {
        name = lpName;
        // The longest name accepted is MAX_PATH - 1 characters.
        if (name.size() >= MAX_PATH) return ERROR_INVALID_PARAMETER;
    }
    bool readEnd = options->bReadAccess != FALSE;
    auto made = [&] {
        return std::make_shared<ce::MsgQueueCore>(options->dwFlags, options->dwMaxMessages,
                                                  options->cbMaxMessage, name, lpName != nullptr);
    };
    std::shared_ptr<ce::MsgQueueCore> core;
    bool existed = false;
    if (lpName == nullptr) {
        core = made();
        if (!core->Precommit()) return ERROR_OUTOFMEMORY;
    } else {
        ce::NameRegistry& names = ce::Names();
        // Declared before the guard so that it is destroyed after the unlock. If Precommit fails,
        // the core's destructor takes this same lock and would otherwise deadlock.
        std::shared_ptr<ce::MsgQueueCore> fresh;
        std::lock_guard<std::mutex> guard(names.lock);
        // Adds an empty entry for an unknown name. An entry whose queue has died is treated the
        // same way, and both are filled below. For a live queue only bReadAccess of the caller's
        // options has an effect; its flags and limits stay as created.
        std::weak_ptr<ce::MsgQueueCore>& entry = names.queues[name];
        core = entry.lock();
        existed = core != nullptr;
        if (!existed) {
            fresh = made();
            if (!fresh->Precommit()) {
                names.queues.erase(name);
                return ERROR_OUTOFMEMORY;
            }
            entry = fresh;
            core = fresh;
        }
    }
    *noted = existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
    return NewEnd(std::move(core), readEnd, handle);
}

DWORD OpenQueue(HANDLE hSrcProc, HANDLE hMsgQ, const MSGQUEUEOPTIONS* options, HANDLE* handle) {
    if (hSrcProc != ce::CurrentProcessPseudoHandle()) return ERROR_INVALID_HANDLE;
    auto end = ce::LookUp<ce::MsgQueueEnd>(hMsgQ);
    if (!end) return ERROR_INVALID_HANDLE;
    if (options == nullptr || options->dwSize != sizeof(MSGQUEUEOPTIONS)) return ERROR_INVALID_PARAMETER;
    // The source handle may be either kind of end, as bReadAccess alone decides the new one's
    // direction.
    return NewEnd(end->CoreOwner(), options->bReadAccess != FALSE, handle);
}

DWORD ReadEnd(const ce::MsgQueueEnd* end, LPVOID lpBuffer, DWORD cbBufferSize, LPDWORD lpNumberOfBytesRead,
              DWORD dwTimeout, DWORD* pdwFlags) {
    if (!end) return ERROR_INVALID_HANDLE;
    if (!end->IsReadEnd()) return ERROR_ACCESS_DENIED;
    if (lpBuffer == nullptr || cbBufferSize == 0 || lpNumberOfBytesRead == nullptr || pdwFlags == nullptr)
        return ERROR_INVALID_PARAMETER;
    DWORD forced;
    if (ce::fault::Take("ReadMsgQueue", ce::fault::Stage::Checked, &forced)) {
        // Nothing is taken from the queue; a forced success is a read of 0 bytes.
        if (forced == ERROR_SUCCESS) *lpNumberOfBytesRead = *pdwFlags = 0;
        return forced;
    }
    return end->Core().Read(lpBuffer, cbBufferSize, lpNumberOfBytesRead, dwTimeout, pdwFlags);
}

// A read that cannot block (a time-out of 0) runs under the handle table's lock,
// which keeps the end alive without a reference being made (WithObjects); one that
// may wait holds a reference while it does.
DWORD ReadQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize, LPDWORD lpNumberOfBytesRead,
                DWORD dwTimeout, DWORD* pdwFlags) {
    if (dwTimeout == 0) {
        return ce::HandleTable::Instance().WithObjects(
            &hMsgQ, 1, [&](const std::shared_ptr<ce::Object>* const* slots) {
                const auto* end = ce::HandleTable::As<ce::MsgQueueEnd>(slots[0] ? slots[0]->get() : nullptr);
                return ReadEnd(end, lpBuffer, cbBufferSize, lpNumberOfBytesRead, 0, pdwFlags);
            });
    }
    auto end = ce::LookUp<ce::MsgQueueEnd>(hMsgQ);
    return ReadEnd(end.get(), lpBuffer, cbBufferSize, lpNumberOfBytesRead, dwTimeout, pdwFlags);
}

DWORD WriteEnd(const ce::MsgQueueEnd& end, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout,
               DWORD dwFlags) {
    if (end.IsReadEnd()) return ERROR_ACCESS_DENIED;
    if (lpBuffer == nullptr || cbDataSize == 0 || (dwFlags & ~DWORD(MSGQUEUE_MSGALERT)) != 0)
        return ERROR_INVALID_PARAMETER;
    if (cbDataSize > end.Core().MaxMessageSize()) return ERROR_INSUFFICIENT_BUFFER;
    return end.Core().Write(lpBuffer, cbDataSize, dwTimeout, dwFlags);
}

// WriteMsgQueue's entry, for a `write` that finds the end and writes.
template <class Write>
BOOL EnterWrite(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout, DWORD dwFlags,
                Write&& write) {
    return ce::api::Enter(
        "WriteMsgQueue", FALSE,
        [&](BOOL& result) -> DWORD {
            result = TRUE;
            return write();
        },
        CE_ARGS(Hex(hMsgQ), Hex(lpBuffer), Dec(cbDataSize), Hex(dwTimeout), Hex(dwFlags)));
}

}  // namespace

namespace ce::trace {

// CreateMsgQueue's options as its trace shows them: the fields, or the null pointer.
struct QueueOptions {
    const MSGQUEUEOPTIONS* options;
};

static void Append(std::string& line, const QueueOptions& a) {
    if (a.options == nullptr) {
        Append(line, Hex(a.options));
        return;
    }
    const MSGQUEUEOPTIONS& o = *a.options;
    Append(line, Dec(o.dwSize));
    line += ", ";
    Append(line, Hex(o.dwFlags));
    line += ", ";
    Append(line, Dec(o.dwMaxMessages));
    line += ", ";
    Append(line, Dec(o.cbMaxMessage));
    line += ", ";
    Append(line, Dec(o.bReadAccess));
}

}  // namespace ce::trace

extern "C" HANDLE WINAPI CreateMsgQueue(LPCWSTR lpName, LPMSGQUEUEOPTIONS lpOptions) {
    return ce::api::EnterNotingSuccess(
        "CreateMsgQueue", HANDLE(nullptr),
        [&](HANDLE& result, DWORD* noted) -> DWORD { return CreateQueue(lpName, lpOptions, &result, noted); },
        CE_ARGS(Str(lpName), ce::trace::QueueOptions{lpOptions}));
}

extern "C" HANDLE WINAPI OpenMsgQueue(HANDLE hSrcProc, HANDLE hMsgQ, LPMSGQUEUEOPTIONS lpOptions) {
    return ce::api::Enter(
        "OpenMsgQueue", HANDLE(nullptr),
        [&](HANDLE& result) -> DWORD { return OpenQueue(hSrcProc, hMsgQ, lpOptions, &result); },
        CE_ARGS(Hex(hSrcProc), Hex(hMsgQ), Dec(lpOptions ? lpOptions->bReadAccess : 0)));
}

extern "C" BOOL WINAPI ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize,
                                    LPDWORD lpNumberOfBytesRead, DWORD dwTimeout, DWORD* pdwFlags) {
    DWORD error = ERROR_GEN_FAILURE;  // until the read runs: nothing read to trace
    return ce::api::Enter(
        "ReadMsgQueue", FALSE,
        [&](BOOL& result) -> DWORD {
            error = ReadQueue(hMsgQ, lpBuffer, cbBufferSize, lpNumberOfBytesRead, dwTimeout, pdwFlags);
            result = TRUE;
            return error;
        },
        CE_ARGS(Hex(hMsgQ), Hex(lpBuffer), Dec(cbBufferSize),
                Dec(lpNumberOfBytesRead && error == ERROR_SUCCESS ? *lpNumberOfBytesRead : 0), Hex(dwTimeout),
                Hex(pdwFlags && error == ERROR_SUCCESS ? *pdwFlags : 0)));
}
extern "C" BOOL WINAPI WriteMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout,
                                     DWORD dwFlags) {
    return EnterWrite(hMsgQ, lpBuffer, cbDataSize, dwTimeout, dwFlags, [&]() -> DWORD {
        auto end = ce::LookUp<ce::MsgQueueEnd>(hMsgQ);
        if (!end) return ERROR_INVALID_HANDLE;
        return WriteEnd(*end, lpBuffer, cbDataSize, dwTimeout, dwFlags);
    });
}

BOOL ce::WriteMsgQueueEnd(MsgQueueEnd& end, HANDLE handle, const void* data, DWORD size, DWORD timeout,
                          DWORD flags) {
    LPVOID buffer = const_cast<void*>(data);
    return EnterWrite(handle, buffer, size, timeout, flags, [&]() -> DWORD {
        if (!end.HandleOpen()) return ERROR_INVALID_HANDLE;
        return WriteEnd(end, buffer, size, timeout, flags);
    });
}

extern "C" BOOL WINAPI GetMsgQueueInfo(HANDLE hMsgQ, LPMSGQUEUEINFO lpInfo) {
    return ce::api::Enter(
        "GetMsgQueueInfo", FALSE,
        [&](BOOL& result) -> DWORD {
            auto end = ce::LookUp<ce::MsgQueueEnd>(hMsgQ);
            if (!end) return ERROR_INVALID_HANDLE;
            if (lpInfo == nullptr || lpInfo->dwSize != sizeof(MSGQUEUEINFO)) return ERROR_INVALID_PARAMETER;
            end->Core().Info(lpInfo);
            result = TRUE;
            return ERROR_SUCCESS;
        },
        CE_ARGS(Hex(hMsgQ), Hex(lpInfo)));
}

extern "C" BOOL WINAPI CloseMsgQueue(HANDLE hMsgQ) {
    return ce::api::Enter(
        "CloseMsgQueue", FALSE,
        [&](BOOL& result) -> DWORD {
            // Passing the type makes Remove refuse handles of other objects and leave them open,
            // whereas CloseHandle accepts any kind.
            const ce::ObjectType type = ce::MsgQueueEnd::kType;
            auto end = ce::HandleTable::Instance().Remove(hMsgQ, &type);
            if (!end) return ERROR_INVALID_HANDLE;
            end->OnHandleClosed();
            result = TRUE;
            return ERROR_SUCCESS;
        },
        CE_ARGS(Hex(hMsgQ)));
}
