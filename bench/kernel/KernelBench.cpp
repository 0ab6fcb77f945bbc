// The kernel's costs beside their bare baselines (bench/support/Bare.h), in one
// process: an event's wake-up, a queue message one at a time and streaming, a
// wait on several objects re-armed for every message, and handles created,
// closed and looked up with 1k to 1M others alive.
#include "Bare.h"
#include "Compare.h"
#include "Pin.h"
#include "testing/CeTest.h"

#include <windows.h>
#include <msgqueue.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace {

// The test controls linked in would keep every measured call's trace line in
// memory; sim::Reset starts that again only until a monitor listens (Listening.h).
const bool g_untraced = (ce::test::KeepTracedCalls(0), true);

using bench::Samples;
using bench::Side;
using bench::TimeNs;

// Both kinds of queue move exactly this many bytes per message, so their times compare like with
// like. It is also an array bound and a template argument, so it has to stay a compile-time
// constant.
constexpr DWORD kMessageSize = 532;  // an NDISUIO device notification

// Two auto-reset events and a partner that answers each SetEvent: two wake-ups.
class EventPingPong {
public:
    explicit EventPingPong(DWORD waitCount = 1) : m_waitCount(waitCount) {
        for (DWORD i = 0; i < waitCount; ++i)
            m_waitList.push_back(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        m_pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_partner = std::thread([this] {
            bench::Pin(1);
            for (;;) {
                // The ping is the last of the list: a wait-any scans all of them.
                DWORD result = m_waitCount == 1
                                   ? WaitForSingleObject(m_waitList[0], INFINITE)
                                   : WaitForMultipleObjects(m_waitCount, m_waitList.data(), FALSE, INFINITE);
                if (result != WAIT_OBJECT_0 + m_waitCount - 1 || m_stop) return;
                SetEvent(m_pong);
            }
        });
    }
    ~EventPingPong() {
        m_stop = true;
        SetEvent(m_waitList.back());
        m_partner.join();
        for (HANDLE event : m_waitList) CloseHandle(event);
        CloseHandle(m_pong);
    }
    void RoundTrip() {
        SetEvent(m_waitList.back());
        WaitForSingleObject(m_pong, INFINITE);
    }

private:
    DWORD m_waitCount;
    std::vector<HANDLE> m_waitList;
    HANDLE m_pong;
    std::atomic<bool> m_stop{false};
    std::thread m_partner;
};

void BM_SetEventWake(benchmark::State& state) {
    bench::Pin(0);
    EventPingPong layer;
    bench::PingPong<bench::CondvarMailbox> condvar;
    bench::PingPong<bench::FutexMailbox> futex;
    Samples samples;
    std::vector<Side> bare{{"condvar", {}}, {"futex", {}}};
    for (auto _ : state) {
        // Layer and baselines take turns within each iteration, so a slow spell of the machine
        // falls on all of them. Only the layer's time goes to SetIterationTime, which takes
        // seconds: 2500 ns becomes 0.0000025.
        double ns = TimeNs([&] { layer.RoundTrip(); });
        samples.Add(ns);
        bare[0].samples.Add(TimeNs([&] { condvar.RoundTrip(); }));
        bare[1].samples.Add(TimeNs([&] { futex.RoundTrip(); }));
        state.SetIterationTime(ns * 1e-9);
    }
    bench::Report(state, samples, bare);
}
BENCHMARK(BM_SetEventWake)->UseManualTime()->Iterations(20000);

// WaitForMultipleObjects on a list of `range(0)` events, re-armed for every wake-up
// (the monitor's worker waits on its queue and its stop event this way).
void BM_WaitMultipleRearm(benchmark::State& state) {
    bench::Pin(0);
    EventPingPong layer(static_cast<DWORD>(state.range(0)));
    // The baseline stays a single condvar hand-over whatever the list length, so the gap between
    // the runs with 2 and 8 events shows what the longer list costs.
    bench::PingPong<bench::CondvarMailbox> condvar;
    Samples samples;
    std::vector<Side> bare{{"condvar", {}}};
    for (auto _ : state) {
        double ns = TimeNs([&] { layer.RoundTrip(); });
        samples.Add(ns);
        bare[0].samples.Add(TimeNs([&] { condvar.RoundTrip(); }));
        state.SetIterationTime(ns * 1e-9);
    }
    bench::Report(state, samples, bare);
}
BENCHMARK(BM_WaitMultipleRearm)->Arg(2)->Arg(8)->UseManualTime()->Iterations(20000);

struct LayerQueue {
    explicit LayerQueue(DWORD maxMessages) {
        MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, maxMessages, kMessageSize,
                                   TRUE};
        reader = CreateMsgQueue(nullptr, &options);
        options.bReadAccess = FALSE;
        writer = OpenMsgQueue(GetCurrentProcess(), reader, &options);
    }
    ~LayerQueue() {
        CloseMsgQueue(writer);
        CloseMsgQueue(reader);
    }
    void Write(const void* data) {
        WriteMsgQueue(writer, const_cast<void*>(data), kMessageSize, INFINITE, 0);
    }
    void Read(void* data) {
        DWORD count = 0, flags = 0;
        ReadMsgQueue(reader, data, kMessageSize, &count, INFINITE, &flags);
    }
    HANDLE reader, writer;
};

using BareQueue = bench::BareQueue<kMessageSize>;

// A message to a partner blocked in its read and its answer back, through two queues.
template <class Queue>
class QueuePingPong {
public:
    QueuePingPong()
        : m_there(8), m_back(8), m_partner([this] {
              bench::Pin(1);
              unsigned char message[kMessageSize];
              for (;;) {
                  m_there.Read(message);
                  if (message[0] == 1) return;
                  m_back.Write(message);
              }
          }) {}
    ~QueuePingPong() {
        unsigned char stop[kMessageSize] = {1};
        m_there.Write(stop);
        m_partner.join();
    }
    void RoundTrip() {
        m_there.Write(m_message);
        m_back.Read(m_message);
    }

private:
    Queue m_there, m_back;
    unsigned char m_message[kMessageSize] = {};
    std::thread m_partner;
};

void BM_QueueOneAtATime(benchmark::State& state) {
    bench::Pin(0);
    QueuePingPong<LayerQueue> layer;
    QueuePingPong<BareQueue> bare;
    Samples samples;
    std::vector<Side> baselines{{"bare", {}}};
    for (auto _ : state) {
        double ns = TimeNs([&] { layer.RoundTrip(); });
        samples.Add(ns);
        baselines[0].samples.Add(TimeNs([&] { bare.RoundTrip(); }));
        state.SetIterationTime(ns * 1e-9);
    }
    bench::Report(state, samples, baselines);
}
BENCHMARK(BM_QueueOneAtATime)->UseManualTime()->Iterations(20000);

// A writer streaming `kBurst` messages into a queue of 64 as fast as the reader takes them.
template <class Queue>
double StreamNs(Queue& queue) {
    constexpr std::size_t kBurst = 4096;
    // The time is per message: the whole run divided by kBurst. Starting and joining the writer
    // thread is included, spread over 4096 messages. The reader takes exactly as many as are
    // written, so the queue is empty again for the next sample.
    return TimeNs(
        [&] {
            std::thread writer([&] {
                bench::Pin(1);
                unsigned char message[kMessageSize] = {};
                for (std::size_t i = 0; i < kBurst; ++i) queue.Write(message);
            });
            unsigned char message[kMessageSize];
            for (std::size_t i = 0; i < kBurst; ++i) queue.Read(message);
            writer.join();
        },
        kBurst);
}

void BM_QueueStreaming(benchmark::State& state) {
    bench::Pin(0);
    LayerQueue layer(64);
    BareQueue bare(64);
    Samples samples;
    std::vector<Side> baselines{{"bare", {}}};
    for (auto _ : state) {
        double ns = StreamNs(layer);
        samples.Add(ns);
        baselines[0].samples.Add(StreamNs(bare));
        state.SetIterationTime(ns * 1e-9);
    }
    bench::Report(state, samples, baselines);
}
BENCHMARK(BM_QueueStreaming)->UseManualTime()->Iterations(200);

// Handles with `range(0)` others alive: one sample is kBatch creates and closes
// (churn), or kBatch SetEvents on live handles picked at random (look-ups).
constexpr std::size_t kBatch = 1000;

// Needs at least one live handle, since live - 1 would wrap around at 0. The fixed seed gives the
// same picks on every run, and both sides use the same indices. They are drawn here so that the
// timed loops don't pay for random numbers.
struct Population {
    explicit Population(std::size_t live) {
        layer.reserve(live);
        bare.reserve(live);
        for (std::size_t i = 0; i < live; ++i) {
            layer.push_back(CreateEventW(nullptr, FALSE, FALSE, nullptr));
            bare.push_back(bareTable.Create());
        }
        std::mt19937 random(42);
        std::uniform_int_distribution<std::size_t> pick(0, live - 1);
        for (std::size_t i = 0; i < kBatch; ++i) picks.push_back(pick(random));
    }
    ~Population() {
        for (HANDLE h : layer) CloseHandle(h);
    }
    std::vector<HANDLE> layer;
    bench::BareHandles bareTable;
    std::vector<uint32_t> bare;
    std::vector<std::size_t> picks;
};

void BM_HandleChurn(benchmark::State& state) {
    bench::Pin(0);
    Population population(static_cast<std::size_t>(state.range(0)));
    Samples samples;
    std::vector<Side> baselines{{"bare", {}}};
    HANDLE handles[kBatch];
    uint32_t bareHandles[kBatch];
    for (auto _ : state) {
        double ns = TimeNs(
            [&] {
                // All of the batch is created before any is closed, so with 1000 others alive the
                // count climbs to 2000 and falls back. Each sample thus starts from the same
                // population.
                for (HANDLE& h : handles) h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
                for (HANDLE h : handles) CloseHandle(h);
            },
            kBatch);
        samples.Add(ns);
        baselines[0].samples.Add(TimeNs(
            [&] {
                for (uint32_t& h : bareHandles) h = population.bareTable.Create();
                for (uint32_t h : bareHandles) population.bareTable.Close(h);
            },
            kBatch));
        state.SetIterationTime(ns * 1e-9);
    }
    bench::Report(state, samples, baselines);
}

void BM_HandleLookUp(benchmark::State& state) {
    bench::Pin(0);
    Population population(static_cast<std::size_t>(state.range(0)));
    Samples samples;
    std::vector<Side> baselines{{"bare", {}}};
    for (auto _ : state) {
        double ns = TimeNs(
            [&] {
                // Nobody waits on these events, so SetEvent wakes no thread and finding the handle
                // weighs most. A picked event stays signalled after its first set, and setting it
                // again, in a repeat pick or a later sample, changes nothing.
                for (std::size_t i : population.picks) SetEvent(population.layer[i]);
            },
            kBatch);
        samples.Add(ns);
        baselines[0].samples.Add(TimeNs(
            [&] {
                for (std::size_t i : population.picks) population.bareTable.Set(population.bare[i]);
            },
            kBatch));
        state.SetIterationTime(ns * 1e-9);
    }
    bench::Report(state, samples, baselines);
}

// Begins without an arrow because it is pasted after one. Each Arg is a separate run that builds
// its own Population outside the timed part.
#define LIVE_HANDLES Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)
BENCHMARK(BM_HandleChurn)->LIVE_HANDLES->UseManualTime()->Iterations(300);
BENCHMARK(BM_HandleLookUp)->LIVE_HANDLES->UseManualTime()->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
