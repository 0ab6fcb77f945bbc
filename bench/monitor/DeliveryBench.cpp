// How long a radio change takes to reach the monitor's callback: one thread sets
// the simulated adapter's power, the callback on the worker answers. Prints the
// mean round trip and the throughput of a burst; asserts nothing.
#include "RadioStateMonitor.h"

#include "testing/SimControl.h"

#include <pm.h>

#include <boost/bind/bind.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

struct Counter {
    void OnState(bool)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }

    void WaitFor(unsigned count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_count >= count; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned m_count = 0;
};

void SetPower(unsigned i)
{
    ce::sim::SetPower(ce::sim::kWirelessName, i % 2 == 0 ? D4 : D0);
}

}  // namespace

int main()
{
    const unsigned kRoundTrips = 20000;
    const unsigned kBurst = 100000;
    Counter counter;
    CRadioStateMonitor monitor;
    monitor.Start(boost::bind(&Counter::OnState, &counter, boost::placeholders::_1));
    // The worker listens once its request has reached the driver.
    while (ce::sim::CallsOf("DeviceIoControl").empty())
        Sleep(1);

    auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < kRoundTrips; ++i) {
        SetPower(i);
        counter.WaitFor(i + 1);
    }
    std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    std::printf("%-34s %8.1f us/op  (%u ops)\n", "power change to callback", took.count() / kRoundTrips,
                kRoundTrips);

    start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < kBurst; ++i)
        SetPower(kRoundTrips + i);
    counter.WaitFor(kRoundTrips + kBurst);
    took = std::chrono::steady_clock::now() - start;
    std::printf("%-34s %8.0f changes/s  (%u changes)\n", "burst delivered", kBurst / (took.count() / 1e6), kBurst);

    monitor.Stop();
    return 0;
}
