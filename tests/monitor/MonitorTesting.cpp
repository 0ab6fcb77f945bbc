/*
 * Records what a monitor's callback receives, searches the trace of DeviceIoControl calls, and
 * stands in for the NDISUIO driver with one that a test can script. The callback runs on the
 * monitor's worker: OnState stores the call under a mutex, wakes waiters, then runs the hook.
 * ScriptedUio, its driver and the files that driver opens share one State. The request ioctl
 * stores the queue's write end there and Write sends through it, so a test has to get past
 * WaitForRequest before it writes.
 */
#include "MonitorTesting.h"
#include "TracedCalls.h"

#include "testing/SimControl.h"
#include "services/Driver.h"
#include "services/Ndisuio.h"
#include "testing/CeTest.h"

#include <msgqueue.h>
#include <nuiouser.h>

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace monitor_testing {

RadioStateCallback Deliveries::Callback() {
    // Binds a plain pointer to this object, so the record must outlive every run that was given
    // the callback.
    return boost::bind(&Deliveries::OnState, this, boost::placeholders::_1);
}

MonitorRun::~MonitorRun() {
    if (m_running) m_monitor.Stop();
}

void MonitorRun::Start() { Start(deliveries.Callback()); }

void MonitorRun::Start(RadioStateCallback callback) {
    m_monitor.Start(callback);
    // Set whether or not the worker could be started, because Start reports nothing; the
    // destructor then still calls Stop.
    m_running = true;
}

void MonitorRun::Stop() {
    m_monitor.Stop();
    m_running = false;
}

void Deliveries::SetHook(std::function<void(std::size_t)> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hook = hook;
}

void Deliveries::OnState(bool on) {
    std::function<void(std::size_t)> hook;
    std::size_t index;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_states.push_back(on);
        m_threads.push_back(GetCurrentThreadId());
        // Position of this call counted from 0, so the call made on listening gives a hook index
        // 0.
        index = m_states.size() - 1;
        hook = m_hook;
    }
    // Waiters can wake before the hook has run, so a satisfied WaitForCount does not mean that the
    // hook for that call has finished.
    m_changed.notify_all();
    // Runs on the copy with the mutex released: a hook may block, or call Count or States, and the
    // mutex is not recursive.
    if (hook) hook(index);
}

std::vector<bool> Deliveries::States() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_states;
}

std::vector<DWORD> Deliveries::Threads() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threads;
}

std::size_t Deliveries::Count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_states.size();
}

bool Deliveries::WaitForCount(std::size_t count, DWORD timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The count only grows, so a count already reached returns at once, and more calls may have
    // arrived by the time the caller looks.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeout),
                              [&] { return m_states.size() >= count; });
}

bool WaitForIoControls(DWORD code, std::size_t count) {
    // The limit counts rounds of Sleep(1) and not clock time, so the real wait can exceed
    // kLongWait milliseconds.
    for (DWORD waited = 0; waited < kLongWait; ++waited) {
        std::size_t seen = 0;
        // Arguments are numbered from 0, so Number(1) is the control code; each comparison adds 0
        // or 1 to the sum.
        for (const call_trace::Call& call : call_trace::CallsOf("DeviceIoControl"))
            seen += call.Number(1) == code;
        if (seen >= count) return true;
        Sleep(1);
    }
    return false;
}

std::vector<DWORD> IoControlCodes() {
    std::vector<DWORD> codes;
    for (const call_trace::Call& call : call_trace::CallsOf("DeviceIoControl"))
        codes.push_back(static_cast<DWORD>(call.Number(1)));
    return codes;
}

// Held through shared_ptr by the test's object, the driver and each open file, so it stays valid
// for whichever of them goes last.
class ScriptedUio::State {
public:
    // Takes m_mutex itself, so no caller may hold it. The echo is flushed at once to get the line
    // out before a process that is about to die.
    void Note(const std::string& line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back(line);
        if (m_echo) {
            std::fprintf(stderr, "uio: %s\n", line.c_str());
            std::fflush(stderr);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_log;
    bool m_echo = false;
    bool m_requested = false;
    // The reader is the handle named in the request and is only probed here, never closed; the
    // writer is opened here and closed by CloseWriter.
    HANDLE m_reader = NULL;
    HANDLE m_writer = NULL;
    DWORD m_types = 0;
};

namespace {

// Gives "buffer/8" for a pointer with 8 bytes and "null/0" for no buffer, so a log line shows both
// presence and size.
std::string Buffer(const void* buffer, DWORD size) {
    return std::string(buffer ? "buffer/" : "null/") + std::to_string(size);
}

class ScriptedFile : public ce::DeviceFile {
public:
    explicit ScriptedFile(std::shared_ptr<ScriptedUio::State> state) : m_state(state) {}

    DWORD IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD*) override {
        char line[128];
        std::snprintf(line, sizeof line, "ioctl 0x%08X in=%s out=%s", static_cast<unsigned>(code),
                      Buffer(in, inSize).c_str(), Buffer(out, outSize).c_str());
        m_state->Note(line);
        if (code == IOCTL_NDISUIO_REQUEST_NOTIFICATION && in &&
            inSize >= sizeof(NDISUIO_REQUEST_NOTIFICATION)) {
            NDISUIO_REQUEST_NOTIFICATION request;
            std::memcpy(&request, in, sizeof request);
            MSGQUEUEOPTIONS options;
            std::memset(&options, 0, sizeof options);
            options.dwSize = sizeof options;
            // FALSE asks for the write end of the queue whose read handle the request carries.
            options.bReadAccess = FALSE;
            HANDLE writer = OpenMsgQueue(GetCurrentProcess(), request.hMsgQueue, &options);
            {
                // Writer, types and flag change under one lock, so a test that sees m_requested
                // also sees the writer that belongs to it.
                std::lock_guard<std::mutex> lock(m_state->m_mutex);
                m_state->m_reader = request.hMsgQueue;
                m_state->m_writer = writer;
                m_state->m_types = request.dwNotificationTypes;
                m_state->m_requested = true;
            }
            m_state->m_changed.notify_all();
        } else if (code == IOCTL_NDISUIO_CANCEL_NOTIFICATION) {
            CloseWriter();
        }
        return ERROR_SUCCESS;
    }

    void Close() override {
        HANDLE reader;
        {
            // The lock covers only the copy, since Note and CloseWriter below take the same mutex.
            std::lock_guard<std::mutex> lock(m_state->m_mutex);
            reader = m_state->m_reader;
        }
        // A closed queue's handle value is stale for good, so the wait tells
        // whether the queue went before the device.
        SetLastError(0xdeadbeef);
        // The seeded error code keeps an old ERROR_INVALID_HANDLE from counting. Without any
        // request the reader is NULL and the line says "queue open".
        bool queueClosed =
            reader && WaitForSingleObject(reader, 0) == WAIT_FAILED && GetLastError() == ERROR_INVALID_HANDLE;
        m_state->Note(queueClosed ? "close, queue closed" : "close, queue open");
        CloseWriter();
    }

private:
    void CloseWriter() {
        std::lock_guard<std::mutex> lock(m_state->m_mutex);
        if (m_state->m_writer) CloseMsgQueue(m_state->m_writer);
        // Clearing the handle lets the cancel and the later Close both come here while the queue
        // is closed once.
        m_state->m_writer = NULL;
    }

    std::shared_ptr<ScriptedUio::State> m_state;
};

class ScriptedDriver : public ce::Driver {
public:
    explicit ScriptedDriver(std::shared_ptr<ScriptedUio::State> state) : m_state(state) {}

    std::shared_ptr<ce::DeviceFile> Open(unsigned index, DWORD access, DWORD shareMode,
                                         DWORD* error) override {
        char line[96];
        std::snprintf(line, sizeof line, "open %u access=0x%08X share=0x%X", index,
                      static_cast<unsigned>(access), static_cast<unsigned>(shareMode));
        m_state->Note(line);
        // Device 1 is the only one that opens; an attempt on another index is still logged before
        // it fails.
        if (index != 1) {
            *error = ERROR_FILE_NOT_FOUND;
            return nullptr;
        }
        return std::make_shared<ScriptedFile>(m_state);
    }

private:
    std::shared_ptr<ScriptedUio::State> m_state;
};

}  // namespace

ScriptedUio::ScriptedUio() : m_state(std::make_shared<State>()) {
    // Registered first, the built-in NDISUIO cannot replace this driver later.
    ce::RegisterBuiltinDrivers();
    ce::RegisterDriver("UIO", std::make_shared<ScriptedDriver>(m_state));
}

ScriptedUio::~ScriptedUio() { ce::RegisterDriver("UIO", ce::MakeNdisuioDriver()); }

void ScriptedUio::EchoToStderr() {
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    m_state->m_echo = true;
}

std::vector<std::string> ScriptedUio::Log() {
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    return m_state->m_log;
}

bool ScriptedUio::WaitForRequest() {
    std::unique_lock<std::mutex> lock(m_state->m_mutex);
    // The flag is never cleared, so after the first request this returns true at once.
    return m_state->m_changed.wait_for(lock, std::chrono::milliseconds(kLongWait),
                                       [&] { return m_state->m_requested; });
}

DWORD ScriptedUio::RequestedTypes() {
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    return m_state->m_types;
}

HANDLE ScriptedUio::QueueWriter() {
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    return m_state->m_writer;
}

BOOL ScriptedUio::Write(DWORD type, DWORD size) {
    // At least 4 bytes long, so the copy of the type fits even when fewer are sent. Type 0x200
    // with size 2 sends the little-endian bytes 00 02.
    std::vector<BYTE> message(std::max<DWORD>(size, sizeof type));
    std::memcpy(message.data(), &type, sizeof type);
    // Held across the write so that CloseWriter cannot close the handle in the middle of it.
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    return WriteMsgQueue(m_state->m_writer, message.data(), size, 0, 0);
}

}  // namespace monitor_testing
