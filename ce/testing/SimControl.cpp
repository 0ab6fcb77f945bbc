#include "testing/SimControl.h"

#include <mutex>
#include <optional>

namespace ce::sim {

namespace {

// The call log keeps only the latest calls, so a program left running under the
// sim (pressed by a script for hours) stays the size it started at.
constexpr size_t kDefaultLoggedCalls = 256;

struct Script {
    std::mutex mutex;
    // The latest logCount calls, oldest at logHead: a ring of records overwritten in
    // place (kept when the log is cleared), so the log takes in a call without
    // allocating once its records have grown.
    std::vector<Call> log;
    size_t logHead = 0;
    size_t logCount = 0;
    size_t logCapacity = kDefaultLoggedCalls;
    uint64_t drops = 0;

    // Under the mutex.
    std::vector<Call> Calls() const {
        std::vector<Call> calls;
        calls.reserve(logCount);
        for (size_t i = 0; i < logCount; ++i) calls.push_back(log[(logHead + i) % log.size()]);
        return calls;
    }
    void ClearLog() {
        logHead = 0;
        logCount = 0;
    }
    // Until the ring is full it starts at 0 (KeepCalls and ClearLog see to it), and
    // log never holds more records than logCapacity.
    void Add(const Call& call) {
        if (logCapacity == 0) return;
        if (logCount < logCapacity) {
            if (logCount < log.size())
                log[logCount] = call;
            else
                log.push_back(call);
            ++logCount;
            return;
        }
        log[logHead] = call;  // the oldest goes
        logHead = (logHead + 1) % log.size();
    }
};

Script& TheScript() {
    static Script* script = new Script;  // outlives every static that may log
    return *script;
}

SimDevice* Sim() { return dynamic_cast<SimDevice*>(&TheDevice()); }

}  // namespace

void Reset() {
    Script& s = TheScript();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.ClearLog();
        if (s.log.size() > kDefaultLoggedCalls) s.log.resize(kDefaultLoggedCalls);
        s.logCapacity = kDefaultLoggedCalls;
        s.drops = 0;
    }
    if (SimDevice* device = Sim()) device->Restore();
}

void SetAdapters(std::vector<AdapterInfo> adapters) {
    if (SimDevice* device = Sim()) device->SetAdapters(std::move(adapters));
}

std::vector<AdapterInfo> Adapters() { return TheDevice().AllAdapters(); }

DWORD SetPower(const std::string& adapter, DWORD state) {
    return TheDevice().SetPower(adapter, state);
}

DWORD GetPower(const std::string& adapter, DWORD* state) {
    return TheDevice().GetPower(adapter, state);
}

namespace {

std::optional<DWORD> Forced(DWORD value) { return value == kNormal ? std::nullopt : std::optional<DWORD>(value); }

}  // namespace

void ForceSsidResult(const std::string& adapter, DWORD error) {
    if (SimDevice* device = Sim()) device->ForceSsidResult(adapter, Forced(error));
}

void ForceReportedPower(const std::string& adapter, DWORD state) {
    if (SimDevice* device = Sim()) device->ForceReportedPower(adapter, Forced(state));
}

std::vector<Call> CallLog() {
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.Calls();
}

void KeepCalls(size_t count) {
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<Call> calls = s.Calls();
    if (calls.size() > count) calls.erase(calls.begin(), calls.end() - static_cast<std::ptrdiff_t>(count));
    s.logCount = calls.size();
    s.log = std::move(calls);
    s.logHead = 0;
    s.logCapacity = count;
}

void ClearCallLog() {
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.ClearLog();
}

std::vector<Call> CallsOf(const std::string& function) {
    std::vector<Call> calls;
    for (Call& call : CallLog())
        if (call.function == function) calls.push_back(std::move(call));
    return calls;
}

uint64_t DroppedNotifications() {
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.drops;
}

namespace {

// The services' observer: the call log and the drop count, into the script.
class ScriptObserver final : public services::Observer {
public:
    void Called(const Call& call) override {
        Script& s = TheScript();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.Add(call);
    }

    void Dropped() override {
        Script& s = TheScript();
        std::lock_guard<std::mutex> lock(s.mutex);
        ++s.drops;
    }
};

// A test program that links these controls has them from its start: the services
// are observed before main runs. Never destroyed, like the script.
const bool g_observing = [] {
    services::SetObserver(new ScriptObserver);
    return true;
}();

}  // namespace

}  // namespace ce::sim
