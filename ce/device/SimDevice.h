// The simulated device: adapters from a profile, power states in memory, events
// raised on the thread that changes a power state. Internal to the CE layer.
#pragma once

#include "device/Device.h"
#include "device/Listeners.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ce {

namespace sim {

// The built-in profile: a wired adapter and one associated wireless adapter at D0.
inline constexpr const char* kWiredName = "DM9CE1";
inline constexpr const char* kWirelessName = "AR6K_SD1";
inline constexpr const char* kWirelessSsid = "CE-Lab";

}  // namespace sim

class SimDevice : public Device {
public:
    explicit SimDevice(std::vector<AdapterInfo> profile);

    const char* Name() const override { return "sim"; }
    std::vector<AdapterInfo> Adapters() override;
    std::vector<AdapterInfo> AllAdapters() override;
    DWORD QuerySsid(const std::string& adapter, std::string* ssid) override;
    DWORD GetPower(const std::string& adapter, DWORD* state) override;
    DWORD SetPower(const std::string& adapter, DWORD state) override;
    int Subscribe(Listener listener) override;
    void Unsubscribe(int token) override;

    // Replaces the adapter list; no events are raised.
    void SetAdapters(std::vector<AdapterInfo> adapters);
    // Back to the adapters the device was made with; forgets forced answers.
    void Restore();
    // Forced answers, kept until Restore; none: the adapter answers normally.
    // The SSID query of this adapter fails with `error` (ERROR_SUCCESS: it succeeds
    // with an empty SSID, even for a wired adapter).
    void ForceSsidResult(const std::string& adapter, std::optional<DWORD> error);
    // GetPower of this adapter reports `state` (any value, also beyond D4), whatever
    // its power is.
    void ForceReportedPower(const std::string& adapter, std::optional<DWORD> state);

    static std::vector<AdapterInfo> BuiltinProfile();

private:
    AdapterInfo* Find(const std::string& name);

    const std::vector<AdapterInfo> m_profile;
    std::mutex m_mutex;  // m_adapters, m_ssidResults, m_reportedPowers
    std::vector<AdapterInfo> m_adapters;
    std::map<std::string, DWORD> m_ssidResults;
    std::map<std::string, DWORD> m_reportedPowers;
    // Held across a power change and its delivery, so listeners see events in
    // the order the states changed. Listeners never call back into the device.
    std::mutex m_changeMutex;
    Listeners m_listeners;
};

// Gives every adapter without an index its position + 1.
void NumberAdapters(std::vector<AdapterInfo>& adapters);

}  // namespace ce
