#include "testing/SimControl.h"

#include <deque>
#include <map>
#include <mutex>

namespace ce::sim {

namespace {

// The call log keeps only the latest calls, so a program left running under the
// sim (pressed by a script for hours) stays the size it started at.
constexpr size_t kDefaultLoggedCalls = 256;

struct Script {
    std::mutex mutex;
    std::deque<DWORD> adaptersInfoResults;
    DWORD getPowerResult = kNormal;
    DWORD reportedPower = kNormal;
    DWORD setPowerResult = kNormal;
    std::deque<Call> log;
    size_t logCapacity = kDefaultLoggedCalls;
    uint64_t drops = 0;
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
        s.adaptersInfoResults.clear();
        s.getPowerResult = s.reportedPower = s.setPowerResult = kNormal;
        s.log.clear();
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

void ForceSsidResult(const std::string& adapter, DWORD error) {
    if (SimDevice* device = Sim())
        device->ForceSsidResult(adapter, error == kNormal ? std::nullopt : std::optional<DWORD>(error));
}

void ForceAdaptersInfoResults(std::vector<DWORD> results) {
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.adaptersInfoResults.assign(results.begin(), results.end());
}

void ForceGetPowerResult(DWORD error) {
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.getPowerResult = error;
}

void ForceReportedPower(DWORD state) {
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.reportedPower = state;
}

void ForceSetPowerResult(DWORD error) {
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.setPowerResult = error;
}

std::vector<Call> CallLog() {
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    return std::vector<Call>(s.log.begin(), s.log.end());
}

void KeepCalls(size_t count) {
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.logCapacity = count;
    while (s.log.size() > count) s.log.pop_front();
}

void ClearCallLog() {
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.log.clear();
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

// The services' observer: forced results and the call log, from the script.
class ScriptObserver final : public services::Observer {
public:
    bool ForcedAdaptersInfo(DWORD* result) override {
        Script& s = TheScript();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.adaptersInfoResults.empty()) return false;
        DWORD next = s.adaptersInfoResults.front();
        s.adaptersInfoResults.pop_front();
        if (next == kNormal) return false;
        *result = next;
        return true;
    }

    bool ForcedGetPower(DWORD* error, DWORD* reportedState) override {
        Script& s = TheScript();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.getPowerResult != kNormal) {
            *error = s.getPowerResult;
            return true;
        }
        if (s.reportedPower != kNormal) {
            *error = ERROR_SUCCESS;
            *reportedState = s.reportedPower;
            return true;
        }
        return false;
    }

    bool ForcedSetPower(DWORD* error) override {
        Script& s = TheScript();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.setPowerResult == kNormal) return false;
        *error = s.setPowerResult;
        return true;
    }

    void Called(Call call) override {
        Script& s = TheScript();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.logCapacity == 0) return;
        if (s.log.size() == s.logCapacity) s.log.pop_front();
        s.log.push_back(std::move(call));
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
