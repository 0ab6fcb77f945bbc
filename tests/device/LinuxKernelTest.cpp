// The linux device on this machine's own kernel, in a network namespace of its own so
// that nothing else's interfaces come and go: the real rtnetlink link socket and sysfs.
// Needs root (namespaces, /dev/net/tun); skipped without.
#include "device/LinuxDevice.h"
#include "device/linux/Nl80211.h"

#include <nuiouser.h>
#include <pm.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

using Events = std::vector<std::pair<DWORD, std::string>>;

class Recorder {
public:
    void Raised(DWORD type, const std::string& adapter) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.emplace_back(type, adapter);
        m_changed.notify_all();
    }
    // The events once there are n of them; what there is after a long time without.
    Events WaitFor(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_events.size() >= n; });
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Events m_events;
};

TEST(LinuxKernelTest, ATapInterfaceArrivesAndIsRemovedThroughTheRealLinkSocket) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        GTEST_SKIP() << "no namespaces here: " << std::strerror(errno);
    ASSERT_EQ(0, ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) << std::strerror(errno);
    // sysfs as this namespace sees it.
    ASSERT_EQ(0, ::mount("sysfs", "/sys", "sysfs", 0, nullptr)) << std::strerror(errno);
    const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (tun < 0) GTEST_SKIP() << "no /dev/net/tun: " << std::strerror(errno);

    std::string notice;
    ce::LinuxDevice device(ce::LinuxDevice::OpenKernel(&notice));
    Recorder recorder;
    device.Subscribe([&](DWORD type, const std::string& name) { recorder.Raised(type, name); });
    EXPECT_TRUE(device.Adapters().empty()) << "a new namespace has only loopback";

    ifreq request;
    std::memset(&request, 0, sizeof request);
    std::strcpy(request.ifr_name, "tvtap0");
    request.ifr_flags = IFF_TAP | IFF_NO_PI;
    ASSERT_EQ(0, ::ioctl(tun, TUNSETIFF, &request)) << std::strerror(errno);
    EXPECT_EQ((Events{{NDISUIO_NOTIFICATION_ADAPTER_ARRIVAL, "tvtap0"}}), recorder.WaitFor(1));

    const std::vector<ce::AdapterInfo> adapters = device.Adapters();
    ASSERT_EQ(1u, adapters.size());
    EXPECT_EQ("tvtap0", adapters[0].name);
    EXPECT_EQ(::if_nametoindex("tvtap0"), adapters[0].index);
    EXPECT_FALSE(adapters[0].wireless);
    EXPECT_EQ(6u, adapters[0].macLength);
    EXPECT_EQ(static_cast<DWORD>(D0), adapters[0].power);
    std::string ssid;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), device.QuerySsid("tvtap0", &ssid));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), device.SetPower("tvtap0", D4));

    ::close(tun);  // not persistent: the interface goes with its fd
    EXPECT_EQ((Events{{NDISUIO_NOTIFICATION_ADAPTER_ARRIVAL, "tvtap0"},
                      {NDISUIO_NOTIFICATION_ADAPTER_REMOVAL, "tvtap0"}}),
              recorder.WaitFor(2));
    EXPECT_TRUE(device.Adapters().empty());
}

// Whether or not this kernel has nl80211, a query for an interface that is no 802.11
// one ends, with no SSID.
TEST(LinuxKernelTest, Nl80211AnswersNoSsidForLoopback) {
    ce::linuxdev::Nl80211 nl80211;
    std::string ssid = "unchanged";
    EXPECT_FALSE(nl80211.QuerySsid(::if_nametoindex("lo"), &ssid));
    EXPECT_FALSE(nl80211.QuerySsid(0, &ssid));
    EXPECT_EQ("unchanged", ssid);
}

}  // namespace
