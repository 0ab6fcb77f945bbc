#include "testing/SimControl.h"

#include "services/Observer.h"
#include "testing/CeTest.h"

#include <mutex>
#include <optional>

namespace ce::sim {

namespace {

struct Script {
    std::mutex mutex;
    uint64_t drops = 0;
};

Script& TheScript() {
    static Script* script = new Script;  // outlives every static that may drop a notification
    return *script;
}

SimDevice* Sim() { return dynamic_cast<SimDevice*>(&TheDevice()); }

}  // namespace

void Reset() {
    Script& s = TheScript();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.drops = 0;
    }
    test::KeepTracedCalls(test::kTracedCallsKept);
    test::ClearTracedCalls();
    if (SimDevice* device = Sim()) device->Restore();
}

void SetAdapters(std::vector<AdapterInfo> adapters) {
    if (SimDevice* device = Sim()) device->SetAdapters(std::move(adapters));
}

std::vector<AdapterInfo> Adapters() { return TheDevice().AllAdapters(); }

DWORD SetPower(const std::string& adapter, DWORD state) { return TheDevice().SetPower(adapter, state); }

DWORD GetPower(const std::string& adapter, DWORD* state) { return TheDevice().GetPower(adapter, state); }

namespace {

std::optional<DWORD> Forced(DWORD value) {
    return value == kNormal ? std::nullopt : std::optional<DWORD>(value);
}

}  // namespace

void ForceSsidResult(const std::string& adapter, DWORD error) {
    if (SimDevice* device = Sim()) device->ForceSsidResult(adapter, Forced(error));
}

void ForceReportedPower(const std::string& adapter, DWORD state) {
    if (SimDevice* device = Sim()) device->ForceReportedPower(adapter, Forced(state));
}

uint64_t DroppedNotifications() {
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.drops;
}

namespace {

// The services' observer: the drop count, into the script.
class ScriptObserver final : public services::Observer {
public:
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
