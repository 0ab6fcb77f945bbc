// Counting, while asked (one relaxed load otherwise): heap allocations through
// operator new, and mutex acquisitions of every statically linked caller (the
// layer, the program and the benchmark; a benchmark made with
// `tarnvale_add_bench(... COUNTING)` links Counting.cpp and wraps
// pthread_mutex_lock).
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

namespace bench {

// A sanitizer brings its own operator new, which the libraries keep using: there
// allocations are not counted (and not reported).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCountsAllocations = false;
#else
constexpr bool kCountsAllocations = true;
#endif

struct Counts {
    uint64_t allocations = 0;
    uint64_t locks = 0;
};

extern std::atomic<bool> g_counting;
extern std::atomic<uint64_t> g_allocations;
extern std::atomic<uint64_t> g_locks;

// What `body` allocates and locks, on every thread, while it runs.
template <class Body>
Counts Count(Body&& body) {
    g_allocations = 0;
    g_locks = 0;
    g_counting = true;
    body();
    g_counting = false;
    return Counts{g_allocations.load(), g_locks.load()};
}

// Reports `counts` per operation as the counters named `allocs` (only where
// allocations are counted) and `locks`.
inline void ReportPer(benchmark::State& state, const Counts& counts, double operations, const char* allocs,
                      const char* locks) {
    if (kCountsAllocations) state.counters[allocs] = static_cast<double>(counts.allocations) / operations;
    state.counters[locks] = static_cast<double>(counts.locks) / operations;
}

}  // namespace bench
