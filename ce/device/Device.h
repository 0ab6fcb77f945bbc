// The device model: the adapters, radios and power states the services stand on.
// Internal to the CE layer. One device per process, chosen by CE_DEVICE at first use:
//   CE_DEVICE=sim (default) | sim:PROFILE.json | linux
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ce {

// Adapter names are 8-bit text, as GetAdaptersInfo reports them; the NDISUIO and
// Power Manager paths receive them as UTF-16 with one code unit per byte.
struct AdapterInfo {
    std::string name;
    std::string description;
    std::array<uint8_t, 8> mac{};
    UINT macLength = 6;
    DWORD index = 0;
    UINT type = 6;  // MIB_IF_TYPE_ETHERNET 6, IF_TYPE_IEEE80211 71
    std::string ipAddress = "0.0.0.0";
    std::string ipMask = "0.0.0.0";
    std::string gateway = "0.0.0.0";
    bool wireless = false;
    std::string ssid;        // empty: not associated
    DWORD power = 0;         // CEDEVICE_POWER_STATE, D0..D4
    bool listedAtD4 = true;  // still listed by GetAdaptersInfo while at D4
};

// The adapter notification types a power change raises, as NDISUIO reports them
// (NDISUIO_NOTIFICATION_DEVICE_POWER_UP / _DOWN).
enum : DWORD {
    kDevicePowerUp = 0x200,
    kDevicePowerDown = 0x400,
};

class Device {
public:
    virtual ~Device() = default;
    virtual const char* Name() const = 0;

    // The adapters GetAdaptersInfo lists now, in order.
    virtual std::vector<AdapterInfo> Adapters() = 0;
    // Every adapter the device knows, listed or not (the control socket's view).
    virtual std::vector<AdapterInfo> AllAdapters() = 0;

    // 802.11 SSID of an adapter: ERROR_SUCCESS and the SSID bytes; ERROR_GEN_FAILURE
    // for a wireless adapter that is off or not associated; another error for a
    // wired or unknown adapter.
    virtual DWORD QuerySsid(const std::string& adapter, std::string* ssid) = 0;

    // Power of an adapter by name; ERROR_FILE_NOT_FOUND for an unknown one.
    virtual DWORD GetPower(const std::string& adapter, DWORD* state) = 0;
    // Sets the power; going to D4 raises kDevicePowerDown, leaving D4 kDevicePowerUp,
    // a state equal to the current one raises nothing.
    virtual DWORD SetPower(const std::string& adapter, DWORD state) = 0;

    // Adapter events (type, adapter name). Listeners run on the thread that caused
    // the event and must not block or call back into the device. Returns a token.
    using Listener = std::function<void(DWORD type, const std::string& adapter)>;
    virtual int Subscribe(Listener listener) = 0;
    virtual void Unsubscribe(int token) = 0;
};

// The process's device, made on first use from CE_DEVICE. A bad CE_DEVICE or a
// bad profile ends the process with one line on stderr and exit code 1.
Device& TheDevice();

}  // namespace ce
