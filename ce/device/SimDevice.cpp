#include "device/SimDevice.h"

#include <iphlpapi.h>
#include <pm.h>

namespace ce {

namespace {

AdapterInfo MakeAdapter(const char* name, const char* description, std::array<uint8_t, 8> mac, bool wireless,
                        const char* ssid, const char* ip) {
    AdapterInfo a;
    a.name = name;
    a.description = description;
    a.mac = mac;
    a.macLength = 6;
    a.type = wireless ? IF_TYPE_IEEE80211 : MIB_IF_TYPE_ETHERNET;
    a.wireless = wireless;
    a.ssid = ssid;
    a.ipAddress = ip;
    a.ipMask = "255.255.255.0";
    a.gateway = "192.168.10.1";
    a.power = D0;
    return a;
}

}  // namespace

// Index 0 marks an adapter as unnumbered; any other index is kept. Indexes 0, 7, 0 become 1, 7, 3,
// since the position counts numbered adapters too.
void NumberAdapters(std::vector<AdapterInfo>& adapters) {
    for (size_t i = 0; i < adapters.size(); ++i)
        if (adapters[i].index == 0) adapters[i].index = static_cast<DWORD>(i + 1);
}

// A CE 5 handheld: the on-board Davicom DM9000 Ethernet and an Atheros AR6000 SDIO
// WLAN card, associated and at full power.
std::vector<AdapterInfo> SimDevice::BuiltinProfile() {
    std::vector<AdapterInfo> adapters{
        MakeAdapter(sim::kWiredName, "Davicom DM9000 Fast Ethernet Adapter",
                    {0x00, 0x60, 0x6E, 0x90, 0x00, 0x01}, false, "", "192.168.10.20"),
        MakeAdapter(sim::kWirelessName, "Atheros AR6000 802.11b/g SDIO WLAN",
                    {0x00, 0x03, 0x7F, 0x0A, 0x21, 0x5C}, true, sim::kWirelessSsid, "192.168.10.21"),
    };
    NumberAdapters(adapters);
    return adapters;
}

// m_profile is declared before m_adapters, so it is filled before being copied. The profile is
// taken as given: unlike SetAdapters, this numbers nothing.
SimDevice::SimDevice(std::vector<AdapterInfo> profile)
    : m_profile(std::move(profile)), m_adapters(m_profile) {}

std::vector<AdapterInfo> SimDevice::Adapters() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<AdapterInfo> listed;
    // An adapter left out here stays in m_adapters, so SetPower can still find it and bring it
    // back.
    for (const AdapterInfo& a : m_adapters)
        if (a.power != D4 || a.listedAtD4) listed.push_back(a);
    return listed;
}

std::vector<AdapterInfo> SimDevice::AllAdapters() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_adapters;
}

// The caller must hold m_mutex for as long as it uses the pointer, because SetAdapters and Restore
// replace the elements. Of two adapters with one name, the first is found.
AdapterInfo* SimDevice::Find(const std::string& name) {
    for (AdapterInfo& a : m_adapters)
        if (a.name == name) return &a;
    return nullptr;
}

// An adapter that is not listed is gone from NDIS: its queries fail as unknown.
DWORD SimDevice::QuerySsid(const std::string& adapter, std::string* ssid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const AdapterInfo* a = Find(adapter);
    if (!a || (a->power == D4 && !a->listedAtD4)) return ERROR_FILE_NOT_FOUND;
    // Looked up before the wireless and power checks, so that a forced result overrides both.
    auto forced = m_ssidResults.find(adapter);
    if (forced != m_ssidResults.end()) {
        if (forced->second == ERROR_SUCCESS) ssid->clear();
        return forced->second;
    }
    if (!a->wireless) return ERROR_NOT_SUPPORTED;
    if (a->power == D4 || a->ssid.empty()) return ERROR_GEN_FAILURE;
    *ssid = a->ssid;
    return ERROR_SUCCESS;
}

DWORD SimDevice::GetPower(const std::string& adapter, DWORD* state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const AdapterInfo* a = Find(adapter);
    if (!a) return ERROR_FILE_NOT_FOUND;
    auto forced = m_reportedPowers.find(adapter);
    *state = forced != m_reportedPowers.end() ? forced->second : a->power;
    return ERROR_SUCCESS;
}

DWORD SimDevice::SetPower(const std::string& adapter, DWORD state) {
    if (state > D4) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> change(m_changeMutex);
    DWORD event = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        AdapterInfo* a = Find(adapter);
        if (!a) return ERROR_FILE_NOT_FOUND;
        if (state == D4 && a->power != D4) event = kDevicePowerDown;
        if (state != D4 && a->power == D4) event = kDevicePowerUp;
        a->power = state;
    }
    if (event) m_listeners.Raise(event, adapter);
    return ERROR_SUCCESS;
}

int SimDevice::Subscribe(Listener listener) { return m_listeners.Subscribe(std::move(listener)); }

void SimDevice::Unsubscribe(int token) { m_listeners.Unsubscribe(token); }

// Forced SSID results are kept by name, so they also apply to a new adapter of the same name.
void SimDevice::SetAdapters(std::vector<AdapterInfo> adapters) {
    NumberAdapters(adapters);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_adapters = std::move(adapters);
}

void SimDevice::Restore() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_adapters = m_profile;
    m_ssidResults.clear();
    m_reportedPowers.clear();
}

namespace {

void Force(std::map<std::string, DWORD>& forced, const std::string& adapter, std::optional<DWORD> value) {
    if (value)
        forced[adapter] = *value;
    else
        forced.erase(adapter);
}

}  // namespace

void SimDevice::ForceSsidResult(const std::string& adapter, std::optional<DWORD> error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Force(m_ssidResults, adapter, error);
}

void SimDevice::ForceReportedPower(const std::string& adapter, std::optional<DWORD> state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Force(m_reportedPowers, adapter, state);
}

}  // namespace ce
