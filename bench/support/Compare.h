// A layer operation beside its bare baseline, run alternately in one process: each
// benchmark iteration times one layer sample and one sample of every baseline, and
// the reported counters are the medians, the p99s and their ratios. The benchmark's
// own time is the layer's (manual time), so Google Benchmark's table shows it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Nanoseconds `body` takes, divided by `ops` (the operations it runs).
template <class Body>
double TimeNs(Body&& body, std::size_t ops = 1) {
    Clock::time_point start = Clock::now();
    body();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(ops);
}

class Samples {
public:
    void Add(double ns) { m_values.push_back(ns); }
    bool Empty() const { return m_values.empty(); }
    double Quantile(double q) const {
        if (m_values.empty()) return 0;
        std::vector<double> sorted = m_values;
        std::size_t at =
            std::min(sorted.size() - 1, static_cast<std::size_t>(q * static_cast<double>(sorted.size())));
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(at), sorted.end());
        return sorted[at];
    }
    double Median() const { return Quantile(0.5); }
    double P99() const { return Quantile(0.99); }
    std::size_t Size() const { return m_values.size(); }
    double operator[](std::size_t i) const { return m_values[i]; }

private:
    std::vector<double> m_values;
};

// Times the layer's sample and each baseline's in turn, once per iteration.
struct Side {
    std::string name;  // "bare", "condvar", "futex" ... ("" for the layer)
    Samples samples;
};

// Counters: ns (the layer's median), NAME_ns (each baseline's median), and
// x_NAME = layer median / baseline median, p99x_NAME = layer p99 / baseline p99.
// The spread: p10_ns and p90_ns of the layer, and x_NAME_p10 and x_NAME_p90, the
// 10th and 90th percentiles of the ratio of the samples taken in one iteration
// (the pair shares whatever else the machine did meanwhile).
inline void Report(benchmark::State& state, const Samples& layer, const std::vector<Side>& baselines) {
    state.counters["ns"] = layer.Median();
    state.counters["p10_ns"] = layer.Quantile(0.1);
    state.counters["p90_ns"] = layer.Quantile(0.9);
    state.counters["p99_ns"] = layer.P99();
    for (const Side& side : baselines) {
        if (side.samples.Empty()) continue;
        state.counters[side.name + "_ns"] = side.samples.Median();
        state.counters["x_" + side.name] = layer.Median() / side.samples.Median();
        state.counters["p99x_" + side.name] = layer.P99() / side.samples.P99();
        if (side.samples.Size() != layer.Size()) continue;  // not taken in pairs
        Samples ratios;
        for (std::size_t i = 0; i < layer.Size(); ++i) ratios.Add(layer[i] / side.samples[i]);
        state.counters["x_" + side.name + "_p10"] = ratios.Quantile(0.1);
        state.counters["x_" + side.name + "_p90"] = ratios.Quantile(0.9);
    }
}

}  // namespace bench
