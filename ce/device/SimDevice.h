// The simulated device: adapters from a profile, power states in memory, events
// raised on the thread that changes a power state. Internal to the CE layer.
#pragma once

#include "device/Device.h"

#include <map>
#include <memory>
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
    // Back to the adapters the device was made with; forgets forced SSID results.
    void Restore();
    // The SSID query of this adapter fails with `error` (ERROR_SUCCESS: it succeeds
    // with an empty SSID, even for a wired adapter) until Restore; none: it runs normally.
    void ForceSsidResult(const std::string& adapter, std::optional<DWORD> error);

    static std::vector<AdapterInfo> BuiltinProfile();

private:
    // A listener's own lock lets Unsubscribe wait out a delivery in progress, so
    // once Unsubscribe returns the listener is neither running nor called again.
    struct Subscription {
        std::mutex m_mutex;
        bool m_active = true;
        Listener m_listener;
    };

    AdapterInfo* Find(const std::string& name);
    void Raise(DWORD type, const std::string& adapter);

    const std::vector<AdapterInfo> m_profile;
    std::mutex m_mutex;  // m_adapters, m_ssidResults
    std::vector<AdapterInfo> m_adapters;
    std::map<std::string, DWORD> m_ssidResults;
    // Held across a power change and its delivery, so listeners see events in
    // the order the states changed. Listeners never call back into the device.
    std::mutex m_changeMutex;
    // Copied on write: a change takes a reference to the list and no copy of it.
    using Listeners = std::map<int, std::shared_ptr<Subscription>>;
    std::mutex m_listenersMutex;
    std::shared_ptr<const Listeners> m_listeners = std::make_shared<const Listeners>();
    int m_nextToken = 1;
};

// Gives every adapter without an index its position + 1.
void NumberAdapters(std::vector<AdapterInfo>& adapters);

}  // namespace ce
