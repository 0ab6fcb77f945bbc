// The sim device: its built-in profile, power events and listeners.
#include "testing/SimControl.h"
#include "device/SimDevice.h"

#include <iphlpapi.h>
#include <pm.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Events = std::vector<std::pair<DWORD, std::string>>;

// The names, flags and power state checked here are what later tests build on: index 1 is the
// wireless adapter, starting at D0. SSID queries split three ways: success for the wireless
// adapter, ERROR_NOT_SUPPORTED for one that exists but is wired, and ERROR_FILE_NOT_FOUND for an
// unknown name.
TEST(SimDeviceTest, TheBuiltInProfileIsAWiredAndAnAssociatedWirelessAdapterAtD0) {
    ce::SimDevice device(ce::SimDevice::BuiltinProfile());
    const std::vector<ce::AdapterInfo> adapters = device.Adapters();
    ASSERT_EQ(2u, adapters.size());
    EXPECT_EQ(ce::sim::kWiredName, adapters[0].name);
    EXPECT_FALSE(adapters[0].wireless);
    EXPECT_EQ(ce::sim::kWirelessName, adapters[1].name);
    EXPECT_TRUE(adapters[1].wireless);
    EXPECT_EQ(static_cast<DWORD>(D0), adapters[1].power);
    std::string ssid;
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), device.QuerySsid(ce::sim::kWirelessName, &ssid));
    EXPECT_EQ(ce::sim::kWirelessSsid, ssid);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), device.QuerySsid(ce::sim::kWiredName, &ssid));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), device.QuerySsid("NE2000", &ssid));
}

TEST(SimDeviceTest, EnteringD4RemovesLeavingItArrivesOtherChangesRaiseNothing) {
    struct {
        DWORD from;
        DWORD to;
        DWORD event;  // 0: none
    } cases[] = {
        {D0, D4, ce::kDevicePowerDown},
        {D3, D4, ce::kDevicePowerDown},
        {D4, D0, ce::kDevicePowerUp},
        {D4, D2, ce::kDevicePowerUp},
        {D0, D0, 0},
        {D4, D4, 0},
        {D0, D3, 0},
        {D1, D2, 0},
    };
    for (const auto& c : cases) {
        std::vector<ce::AdapterInfo> profile = ce::SimDevice::BuiltinProfile();
        profile[1].power = c.from;
        ce::SimDevice device(profile);
        Events events;
        device.Subscribe([&](DWORD type, const std::string& name) { events.emplace_back(type, name); });
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), device.SetPower(ce::sim::kWirelessName, c.to));
        const Events expected = c.event ? Events{{c.event, ce::sim::kWirelessName}} : Events{};
        EXPECT_EQ(expected, events) << c.from << " -> " << c.to;
        DWORD now;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), device.GetPower(ce::sim::kWirelessName, &now));
        EXPECT_EQ(c.to, now);
    }
}

TEST(SimDeviceTest, BadChangesAreRefusedWithoutEvents) {
    ce::SimDevice device(ce::SimDevice::BuiltinProfile());
    int events = 0;
    device.Subscribe([&](DWORD, const std::string&) { ++events; });
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), device.SetPower("NE2000", D4));
    // The name is valid here, so it is the state that gets refused: 5 is one past D4, the highest
    // device power state.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), device.SetPower(ce::sim::kWirelessName, 5));
    DWORD state;
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), device.GetPower("NE2000", &state));
    EXPECT_EQ(0, events);
}

// The listedAtD4 flag decides how a powered-down adapter looks to callers: still listed but
// failing its query, or absent as if the name were unknown. AllAdapters counts both adapters
// either way.
TEST(SimDeviceTest, AtD4AListedWirelessAdapterAnswersGenFailureAnUnlistedOneIsGone) {
    for (bool listed : {true, false}) {
        std::vector<ce::AdapterInfo> profile = ce::SimDevice::BuiltinProfile();
        profile[1].listedAtD4 = listed;
        ce::SimDevice device(profile);
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), device.SetPower(ce::sim::kWirelessName, D4));
        std::string ssid;
        EXPECT_EQ(static_cast<DWORD>(listed ? ERROR_GEN_FAILURE : ERROR_FILE_NOT_FOUND),
                  device.QuerySsid(ce::sim::kWirelessName, &ssid));
        EXPECT_EQ(listed ? 2u : 1u, device.Adapters().size());
        EXPECT_EQ(2u, device.AllAdapters().size());
    }
}

// Going down to D4 reaches both listeners, coming back to D0 only the second, hence the counts 1
// and 2. Removing the first must not disturb the other subscription.
TEST(SimDeviceTest, AnUnsubscribedListenerIsNotCalledAgain) {
    ce::SimDevice device(ce::SimDevice::BuiltinProfile());
    int first = 0, second = 0;
    int token = device.Subscribe([&](DWORD, const std::string&) { ++first; });
    device.Subscribe([&](DWORD, const std::string&) { ++second; });
    device.SetPower(ce::sim::kWirelessName, D4);
    device.Unsubscribe(token);
    device.Unsubscribe(token);  // twice is harmless
    device.SetPower(ce::sim::kWirelessName, D0);
    EXPECT_EQ(1, first);
    EXPECT_EQ(2, second);
}

// Once Unsubscribe returns, the listener is not running: its owner may free what
// it uses. The listener here checks that its state is still alive.
TEST(SimDeviceTest, UnsubscribeWaitsOutADeliveryOnAnotherThread) {
    ce::SimDevice device(ce::SimDevice::BuiltinProfile());
    std::atomic<bool> done{false};
    // The state alternates between D4 and D0, starting with D4 because the profile starts at D0.
    // Each call therefore crosses the D4 boundary and raises an event, which keeps deliveries
    // running while the main thread subscribes and unsubscribes.
    std::thread switcher([&] {
        DWORD state = D4;
        while (!done.load()) {
            device.SetPower(ce::sim::kWirelessName, state);
            state = state == D4 ? D0 : D4;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        auto alive = std::make_unique<std::atomic<int>>(1);
        std::atomic<int>* state = alive.get();
        // The listener holds a raw pointer and does not keep the state alive. Yielding between the
        // two loads stretches the delivery, making it likelier that Unsubscribe is called in the
        // middle of one.
        int token = device.Subscribe([state](DWORD, const std::string&) {
            EXPECT_EQ(1, state->load());
            std::this_thread::yield();
            EXPECT_EQ(1, state->load());
        });
        std::this_thread::yield();
        device.Unsubscribe(token);
        // Storing 0 before freeing gives a delivery that outlives Unsubscribe a value its check
        // rejects, instead of relying on what freed memory happens to hold.
        alive->store(0);
        alive.reset();
    }
    // The flag must be set before the join, since the switcher loops until it sees it.
    done = true;
    switcher.join();
}

// An adapter given without an index is numbered by the device, so A gets 1, while B keeps the 9 it
// was given.
TEST(SimDeviceTest, SetAdaptersNumbersAndRestoreGoesBack) {
    ce::SimDevice device(ce::SimDevice::BuiltinProfile());
    ce::AdapterInfo a, b;
    a.name = "A";
    b.name = "B";
    b.index = 9;
    device.SetAdapters({a, b});
    std::vector<ce::AdapterInfo> now = device.Adapters();
    ASSERT_EQ(2u, now.size());
    EXPECT_EQ(1u, now[0].index);
    EXPECT_EQ(9u, now[1].index);
    // Restore is called after both the list and a power state have changed, and the built-in wired
    // adapter must be first again.
    device.SetPower("A", D4);
    device.Restore();
    EXPECT_EQ(ce::sim::kWiredName, device.Adapters()[0].name);
}

}  // namespace
