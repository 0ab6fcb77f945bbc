// A flood of radio changes through the monitor: each change made on the simulated
// adapter becomes an NDISUIO notification in the worker's queue and a call of the
// callback. The bare flood moves the same 532-byte records from a producer to a
// consumer thread through a mutex+condvar queue to the same counting callback.
// Both keep at most kInFlight changes undelivered (the queue's memory stays bounded).
// After the timed rounds each side runs once more to count its heap allocations and
// mutex acquisitions per change (Counting.h).
#include "Bare.h"
#include "Compare.h"
#include "Counting.h"
#include "Listening.h"
#include "Pin.h"

#include "RadioStateMonitor.h"

#include "testing/SimControl.h"
#include "testing/CeTest.h"

#include <pm.h>

#include <boost/bind/bind.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The test controls linked in would keep every measured call's trace line in
// memory; sim::Reset starts that again only until a monitor listens (Listening.h).
const bool g_untraced = (ce::test::KeepTracedCalls(0), true);

using bench::Samples;
using bench::Side;
using bench::TimeNs;

constexpr std::size_t kInFlight = 4096;
constexpr std::size_t kRecordSize = 532;

class Counter {
public:
    void OnState(bool) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (++m_count >= m_waitingFor) m_changed.notify_one();
    }
    // False when no change arrived for 10 s while fewer than `count` had.
    bool WaitFor(uint64_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_waitingFor = count;
        for (;;) {
            uint64_t seen = m_count;
            if (m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_count >= count; }))
                return true;
            if (m_count == seen) return false;
        }
    }
    uint64_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_count = 0;
    uint64_t m_waitingFor = 0;
};

// Produces `n` changes through `produce`, waiting whenever kInFlight are undelivered.
// Returns the number of changes that never arrived (0, unless one was lost).
template <class Produce>
uint64_t Flood(Counter& counter, std::size_t n, Produce produce) {
    uint64_t base = counter.Count();
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= kInFlight && i % 256 == 0 && !counter.WaitFor(base + i - kInFlight))
            return base + n - counter.Count();
        produce(i);
    }
    if (!counter.WaitFor(base + n)) return base + n - counter.Count();
    return 0;
}

class LayerFlood {
public:
    LayerFlood() {
        ce::sim::Reset();  // the built-in profile and an empty in-memory trace: no earlier run's calls
        std::set<pid_t> before = bench::ThreadIds();
        m_monitor.Start(boost::bind(&Counter::OnState, &m_counter, boost::placeholders::_1));
        bench::PinNewThreads(before, 1);
        // The worker listens once its request has reached the driver; a change made
        // before that is never reported. Its first call, on listening, is no change.
        while (!bench::Listening()) Sleep(1);
        m_counter.WaitFor(1);
    }
    ~LayerFlood() { m_monitor.Stop(); }
    uint64_t Run(std::size_t n) {
        return Flood(m_counter, n, [this](std::size_t) {
            m_on = !m_on;
            ce::sim::SetPower(ce::sim::kWirelessName, m_on ? D0 : D4);
        });
    }

private:
    Counter m_counter;
    CRadioStateMonitor m_monitor;
    bool m_on = true;
};

// An unbounded record queue (the worker's queue has no message limit either).
class BareFlood {
public:
    BareFlood()
        : m_consumer([this] {
              bench::Pin(1);
              unsigned char record[kRecordSize];
              for (;;) {
                  std::unique_lock<std::mutex> lock(m_mutex);
                  m_notEmpty.wait(lock, [this] { return !m_records.empty() || m_stop; });
                  if (m_records.empty()) return;
                  std::memcpy(record, m_records.front().data(), kRecordSize);
                  m_records.pop_front();
                  lock.unlock();
                  m_counter.OnState(record[0] != 0);
              }
          }) {}
    ~BareFlood() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_notEmpty.notify_one();
        m_consumer.join();
    }
    uint64_t Run(std::size_t n) {
        return Flood(m_counter, n, [this](std::size_t i) {
            std::array<unsigned char, kRecordSize> record{};
            record[0] = static_cast<unsigned char>(i % 2);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_records.push_back(record);
            }
            m_notEmpty.notify_one();
        });
    }

private:
    Counter m_counter;
    std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::deque<std::array<unsigned char, kRecordSize>> m_records;
    bool m_stop = false;
    std::thread m_consumer;
};

// Total flood times (medians, ns) by size, for the 1M run's scaling counters.
std::map<int64_t, std::pair<double, double>> g_totals;

void BM_NotificationFlood(benchmark::State& state) {
    bench::Pin(0);
    std::size_t n = static_cast<std::size_t>(state.range(0));
    LayerFlood layer;
    BareFlood bare;
    Samples samples;
    std::vector<Side> baselines{{"bare", {}}};
    for (auto _ : state) {
        uint64_t lost = 0;
        double ns = TimeNs([&] { lost = layer.Run(n); }, n);
        if (lost != 0) {
            std::string what =
                std::to_string(lost) + " of " + std::to_string(n) + " changes never reached the callback";
            state.SkipWithError(what.c_str());
            break;
        }
        samples.Add(ns);
        baselines[0].samples.Add(TimeNs([&] { bare.Run(n); }, n));
        state.SetIterationTime(ns * n * 1e-9);
    }
    if (state.error_occurred()) return;
    bench::Report(state, samples, baselines);
    // What a change costs besides time, in a run of each side after the timed ones.
    const double changes = static_cast<double>(n);
    bench::ReportPer(state, bench::Count([&] { layer.Run(n); }), changes, "allocs_per_change",
                     "locks_per_change");
    bench::ReportPer(state, bench::Count([&] { bare.Run(n); }), changes, "bare_allocs_per_change",
                     "bare_locks_per_change");
    g_totals[state.range(0)] = {samples.Median() * n, baselines[0].samples.Median() * n};
    auto small = g_totals.find(100000);
    if (state.range(0) == 1000000 && small != g_totals.end()) {
        state.counters["t1M_t100k"] = g_totals[1000000].first / small->second.first;
        state.counters["bare_t1M_t100k"] = g_totals[1000000].second / small->second.second;
    }
}
BENCHMARK(BM_NotificationFlood)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
