// Helpers for the monitor's tests: a record of the callback's calls, waits on the
// in-memory trace, and a scripted stand-in for the NDISUIO driver.
#pragma once

#include "CleanDevice.h"
#include "RadioStateCallback.h"
#include "RadioStateMonitor.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace monitor_testing {

const DWORD kLongWait = 10000;
const DWORD kRequest = 0x0012081C;
const DWORD kCancel = 0x00120820;

// A clean simulated device and no armed faults for every test; at its end every
// handle the test made is closed again.
class MonitorTest : public support::CleanDeviceTest {};

// The callback's calls, in order, with the thread each ran on. An optional hook
// runs inside the callback, after the call is recorded.
class Deliveries {
public:
    RadioStateCallback Callback();
    void SetHook(std::function<void(std::size_t index)> hook);

    std::vector<bool> States();
    std::vector<DWORD> Threads();
    std::size_t Count();
    // True once at least `count` calls have been made, false after `timeout` ms.
    bool WaitForCount(std::size_t count, DWORD timeout = kLongWait);

private:
    void OnState(bool on);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<bool> m_states;
    std::vector<DWORD> m_threads;
    std::function<void(std::size_t)> m_hook;
};

// A monitor and the record of its callback's calls, owned together so that the
// record outlives the worker: a run that a failed assertion ends early is stopped
// before the monitor and the record go, and the test reports the failure. A run the
// test stopped itself is not stopped again, so the layer sees exactly the test's calls.
class MonitorRun {
public:
    MonitorRun() = default;
    ~MonitorRun();

    // Starts with the record's callback, or with another.
    void Start();
    void Start(RadioStateCallback callback);
    void Stop();

    Deliveries deliveries;

private:
    MonitorRun(const MonitorRun&);
    MonitorRun& operator=(const MonitorRun&);

    CRadioStateMonitor m_monitor;
    bool m_running = false;
};

// Polls the in-memory trace until `count` DeviceIoControl calls with `code` (requests
// or cancels) are in it; false after kLongWait ms.
bool WaitForIoControls(DWORD code, std::size_t count);
// The codes of the traced DeviceIoControl calls, in order.
std::vector<DWORD> IoControlCodes();

// A driver registered as "UIO" in place of NDISUIO. It records what reaches it,
// opens the write end of the queue a request names, and writes whatever a test
// gives it there. Lines can also go to stderr as they happen, for death tests.
class ScriptedUio {
public:
    ScriptedUio();
    ~ScriptedUio();  // puts NDISUIO back

    void EchoToStderr();
    std::vector<std::string> Log();
    // True once a request has been taken, false after kLongWait ms.
    bool WaitForRequest();
    DWORD RequestedTypes();
    HANDLE QueueWriter();
    // Writes one message of `size` bytes whose first word is `type` (as far as
    // it fits); the rest is zero.
    BOOL Write(DWORD type, DWORD size);

    class State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace monitor_testing
