// A flood of radio changes through the monitor: each change made on the simulated
// adapter becomes an NDISUIO notification in the worker's queue and a call of the
// callback. The bare flood moves the same 532-byte records from a producer to a
// consumer thread through a mutex+condvar queue to the same counting callback.
// Both keep at most kInFlight changes undelivered (the queue's memory stays bounded).
// After the timed rounds each side runs once more to count its heap allocations and
// mutex acquisitions per change (Counting.h).
//
// The burst: 1M changes made as fast as the producer can, none waited for, so the
// queue holds whatever the consumer has not taken yet; its figure is the peak memory
// (VmHWM) above the resident set before the burst. Peak RSS belongs to a process, so
// each side's burst runs in a process of its own (this program, `--burst layer|bare N`).
#include "Bare.h"
#include "Compare.h"
#include "Counting.h"
#include "Listening.h"
#include "Pin.h"
#include "ProcStatus.h"

#include "RadioStateMonitor.h"

#include "testing/SimControl.h"
#include "testing/CeTest.h"

#include <pm.h>

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

// Produces `n` changes through `produce`, waiting whenever `inFlight` are undelivered
// (0: never). Returns the number of changes that never arrived (0, unless one was lost).
// With `most`, the most changes seen undelivered, looked at every 256.
template <class Produce>
uint64_t Flood(Counter& counter, std::size_t n, std::size_t inFlight, Produce produce,
               uint64_t* most = nullptr) {
    uint64_t base = counter.Count();
    for (std::size_t i = 0; i < n; ++i) {
        if (inFlight != 0 && i >= inFlight && i % 256 == 0 && !counter.WaitFor(base + i - inFlight))
            return base + n - counter.Count();
        if (most && i % 256 == 0) *most = std::max<uint64_t>(*most, base + i - counter.Count());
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
    uint64_t Run(std::size_t n, std::size_t inFlight = kInFlight, uint64_t* most = nullptr) {
        return Flood(
            m_counter, n, inFlight,
            [this](std::size_t) {
                m_on = !m_on;
                ce::sim::SetPower(ce::sim::kWirelessName, m_on ? D0 : D4);
            },
            most);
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
    uint64_t Run(std::size_t n, std::size_t inFlight = kInFlight, uint64_t* most = nullptr) {
        return Flood(
            m_counter, n, inFlight,
            [this](std::size_t i) {
                std::array<unsigned char, kRecordSize> record{};
                record[0] = static_cast<unsigned char>(i % 2);
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_records.push_back(record);
                }
                m_notEmpty.notify_one();
            },
            most);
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

// One side's burst of `n` changes, in this process: prints the peak above the
// resident set before it, in kB, and the most changes seen undelivered. Exit 1 if a
// change was lost.
template <class Side>
int Burst(std::size_t n) {
    bench::Pin(0);
    Side side;
    // The peak so far is reset to the resident set now (Linux 4.0 and later).
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = bench::StatusField("/proc/self/status", "VmRSS");
    uint64_t most = 0;
    if (side.Run(n, 0, &most) != 0) return 1;
    std::printf("%ld %llu\n", bench::StatusField("/proc/self/status", "VmHWM") - before,
                static_cast<unsigned long long>(most));
    return 0;
}

struct BurstPeak {
    double mb = -1;      // the peak above the resident set before, MB (-1: failed)
    double backlog = 0;  // the most changes undelivered
};

// Runs this program's burst for `side` in a process of its own.
BurstPeak BurstInChild(const char* side, std::size_t n) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    const std::string count = std::to_string(n);
    char self[] = "/proc/self/exe";
    char flag[] = "--burst";
    std::string which = side;
    char* argv[] = {self, flag, which.data(), const_cast<char*>(count.c_str()), nullptr};
    pid_t pid;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[64];
    for (ssize_t got; spawned == 0 && (got = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, got);
    close(out[0]);
    int status = 0;
    long kb = -1;
    unsigned long long most = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%ld %llu", &kb, &most) != 2)
        return {};
    return {static_cast<double>(kb) / 1024, static_cast<double>(most)};
}

// The burst's peak memory, layer and bare, each in its own process, in turn. Counters:
// MB (median, with p10_MB and p90_MB), backlog (the median of the most changes seen
// undelivered), B_per_change (bytes per undelivered change, in the round with the
// largest backlog: what one waiting change costs), the same with bare_, and x_bare.
void BM_BurstPeakMemory(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    struct Rounds {
        Samples mb, backlog;
        BurstPeak largest;
        void Add(const BurstPeak& peak) {
            mb.Add(peak.mb);
            backlog.Add(peak.backlog);
            if (peak.backlog > largest.backlog) largest = peak;
        }
        void Report(benchmark::State& state, const std::string& prefix) const {
            state.counters[prefix + "MB"] = mb.Median();
            state.counters[prefix + "p10_MB"] = mb.Quantile(0.1);
            state.counters[prefix + "p90_MB"] = mb.Quantile(0.9);
            state.counters[prefix + "backlog"] = backlog.Median();
            if (largest.backlog > 0)
                state.counters[prefix + "B_per_change"] = largest.mb * 1024 * 1024 / largest.backlog;
        }
    } layer, bare;
    for (auto _ : state) {
        const BurstPeak mine = BurstInChild("layer", n);
        const BurstPeak theirs = BurstInChild("bare", n);
        if (mine.mb < 0 || theirs.mb < 0) {
            state.SkipWithError("a burst's process failed");
            return;
        }
        layer.Add(mine);
        bare.Add(theirs);
    }
    layer.Report(state, "");
    bare.Report(state, "bare_");
    state.counters["x_bare"] = layer.mb.Median() / bare.mb.Median();
}
BENCHMARK(BM_BurstPeakMemory)->Arg(1000000)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--burst") == 0) {
        const std::size_t n = static_cast<std::size_t>(std::atol(argv[3]));
        if (std::strcmp(argv[2], "layer") == 0) return Burst<LayerFlood>(n);
        if (std::strcmp(argv[2], "bare") == 0) return Burst<BareFlood>(n);
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
