// One toggle of the radio, end to end, through the real program (its WinMain and
// CMainDlg, compiled in) on the headless display: from SetDevicePower on this thread to both of the dialog's
// texts changed (the NDISUIO notification, the monitor's worker, the message posted to the dialog, its two
// SetWindowTextW calls, the display told). The baseline is the same three threads handing a token on with
// condvars: this thread to a "worker", the worker to a "UI thread", the UI thread back (two hops and the
// answer).
#include "Bare.h"
#include "Compare.h"
#include "Counting.h"
#include "Listening.h"
#include "Pin.h"

#include "MainDlg.h"

#include "control/ControlSocket.h"
#include "testing/SimControl.h"
#include "user/Display.h"
#include "user/HeadlessDisplay.h"
#include "user/Input.h"
#include "testing/CeTest.h"

#include <pm.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <set>

#include <thread>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The test controls linked in would keep every measured call's trace line in
// memory; sim::Reset starts that again only until a monitor listens (Listening.h).
const bool g_untraced = (ce::test::KeepTracedCalls(0), true);

using bench::Samples;
using bench::Side;
using bench::TimeNs;

// The headless display, also telling the benchmark when the button's text has
// changed. Update runs on the UI thread after each batch of messages.
class WatchingDisplay : public ce::HeadlessDisplay {
public:
    void Update() override {
        HeadlessDisplay::Update();
        HWND dialog = ce::user::ActiveDialog();
        if (dialog == nullptr) return;
        WCHAR text[16] = {};
        GetWindowTextW(GetDlgItem(dialog, IDC_RADIO_TOGGLE), text, 16);
        bool enable = text[0] == u'E';  // "Enable": the radio is off
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_known && enable == m_offShown) return;
            m_known = true;
            m_offShown = enable;
        }
        // After the lock, as the ping's mailboxes do: a waiter woken under it would
        // only block on it and hand the CPU back.
        m_changed.notify_one();
    }
    // Forgets what was shown (a new dialog is coming).
    void Forget() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_known = false;
    }
    // Waits until the dialog shows the radio off (or on).
    void WaitShows(bool off) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_known && m_offShown == off; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_known = false;
    bool m_offShown = false;
};

WatchingDisplay* g_display = nullptr;

class Dialog {
public:
    // The UI thread on slot 2; the worker it starts, once started, on slot 1.
    Dialog()
        : m_before(Fresh()), m_ui([this] {
              m_uiTid = static_cast<pid_t>(::syscall(SYS_gettid));
              bench::Pin(2);
              WinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOW);
          }) {
        g_display->WaitShows(false);
        // The worker listens once its request has reached the driver.
        while (!bench::Listening()) Sleep(1);
        m_before.insert(m_uiTid);
        bench::PinNewThreads(m_before, 1);
    }
    ~Dialog() {
        ce::user::InjectClose(ce::user::ActiveDialog());
        m_ui.join();
    }
    // A person's press of the button: a click the dialog turns into the same toggle.
    void Press(DWORD state) {
        HWND dialog = ce::user::ActiveDialog();
        ce::user::InjectClick(GetDlgItem(dialog, IDC_RADIO_TOGGLE));
        g_display->WaitShows(state == D4);
    }
    void Toggle(DWORD state) {
        SetDevicePower(const_cast<WCHAR*>(m_name.c_str()), POWER_NAME,
                       static_cast<CEDEVICE_POWER_STATE>(state));
        g_display->WaitShows(state == D4);
    }

private:
    // The built-in profile (radio on) and an empty in-memory trace, before the program starts.
    static std::set<pid_t> Fresh() {
        ce::sim::Reset();
        g_display->Forget();
        return bench::ThreadIds();
    }
    std::u16string m_name = std::u16string(PMCLASS_NDIS_MINIPORT) + u"\\AR6K_SD1";
    std::set<pid_t> m_before;
    std::atomic<pid_t> m_uiTid{0};
    std::thread m_ui;
};

class TwoHopPing {
public:
    TwoHopPing()
        : m_worker([this] { Relay(m_toWorker, m_toUi, 1); }), m_ui([this] { Relay(m_toUi, m_back, 2); }) {}
    ~TwoHopPing() {
        m_stop = true;
        m_toWorker.Post();
        m_worker.join();
        m_ui.join();
    }
    void RoundTrip() {
        m_toWorker.Post();
        m_back.Take();
    }

private:
    void Relay(bench::CondvarMailbox& from, bench::CondvarMailbox& to, int slot) {
        bench::Pin(slot);
        for (;;) {
            from.Take();
            to.Post();
            if (m_stop) return;
        }
    }
    bench::CondvarMailbox m_toWorker, m_toUi, m_back;
    std::atomic<bool> m_stop{false};
    std::thread m_worker, m_ui;
};

void BM_ToggleRoundTrip(benchmark::State& state) {
    bench::Pin(0);
    Dialog dialog;
    TwoHopPing ping;
    Samples samples;
    std::vector<Side> baselines{{"ping", {}}};
    DWORD next = D4;
    for (auto _ : state) {
        double ns = TimeNs([&] { dialog.Toggle(next); });
        next = next == D4 ? D0 : D4;
        samples.Add(ns);
        baselines[0].samples.Add(TimeNs([&] { ping.RoundTrip(); }));
        state.SetIterationTime(ns * 1e-9);
    }
    bench::Report(state, samples, baselines);
}
BENCHMARK(BM_ToggleRoundTrip)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);

// What one toggle costs besides time, after the first ones: heap allocations and
// mutex acquisitions on every thread, and the same of the bare ping. Argument 0:
// SetDevicePower from outside, as timed above; 1: a click on the button (the
// dialog reads the power, then sets it).
void BM_ToggleCosts(benchmark::State& state) {
    Dialog dialog;
    bool click = state.range(0) == 1;
    DWORD next = D4;
    for (int i = 0; i < 16; ++i, next = next == D4 ? D0 : D4)
        click ? dialog.Press(next) : dialog.Toggle(next);
    uint64_t toggles = 0;
    bench::Counts press = bench::Count([&] {
        for (auto _ : state) {
            click ? dialog.Press(next) : dialog.Toggle(next);
            next = next == D4 ? D0 : D4;
            ++toggles;
        }
    });
    bench::ReportPer(state, press, static_cast<double>(toggles), "allocs_per_press", "locks_per_press");

    TwoHopPing ping;
    ping.RoundTrip();
    bench::Counts round = bench::Count([&] {
        for (uint64_t i = 0; i < toggles; ++i) ping.RoundTrip();
    });
    bench::ReportPer(state, round, static_cast<double>(toggles), "ping_allocs", "ping_locks");
}
BENCHMARK(BM_ToggleCosts)->Arg(0)->Arg(1)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The program's control socket (the server CE_CONTROL starts) and one client of
// it that reads each reply into a fixed buffer, so that what is counted is the
// server's.
class ControlSession {
public:
    ControlSession() : m_path("/tmp/bench-app-" + std::to_string(::getpid()) + ".sock") {
        std::string error;
        if (!m_server.Start(m_path, &error)) {
            std::fprintf(stderr, "bench_app: control socket: %s\n", error.c_str());
            std::exit(1);
        }
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_path.c_str());
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::exit(1);
    }
    ~ControlSession() {
        ::close(m_fd);
        m_server.Stop();
    }
    // Sends `request` (with its newline) and waits for the whole reply line.
    void Ask(const char* request, std::size_t length) {
        if (::write(m_fd, request, length) != static_cast<ssize_t>(length)) std::exit(1);
        for (;;) {
            ssize_t got = ::read(m_fd, m_reply, sizeof m_reply);
            if (got <= 0) std::exit(1);
            if (m_reply[got - 1] == '\n') return;
        }
    }

private:
    std::string m_path;
    ce::control::ControlServer m_server;
    int m_fd = -1;
    char m_reply[8192];
};

// Through the control socket: argument 0, a `windows` request to its reply;
// 1, a press (`click` on the button) to both texts changed. Timed beside the
// two-hop ping, then the heap allocations and mutex acquisitions of each.
void BM_ControlSocket(benchmark::State& state) {
    bench::Pin(0);
    Dialog dialog;
    ControlSession session;
    const bool press = state.range(0) == 1;
    static const char kWindows[] = "windows\n";
    const std::string click = "click " + std::to_string(IDC_RADIO_TOGGLE) + "\n";
    DWORD next = D4;
    auto once = [&] {
        if (press) {
            session.Ask(click.data(), click.size());
            g_display->WaitShows(next == D4);
            next = next == D4 ? D0 : D4;
        } else {
            session.Ask(kWindows, sizeof kWindows - 1);
        }
    };
    for (int i = 0; i < 16; ++i) once();
    TwoHopPing ping;
    Samples samples;
    std::vector<Side> baselines{{"ping", {}}};
    for (auto _ : state) {
        double ns = TimeNs(once);
        samples.Add(ns);
        baselines[0].samples.Add(TimeNs([&] { ping.RoundTrip(); }));
        state.SetIterationTime(ns * 1e-9);
    }
    bench::Report(state, samples, baselines);

    constexpr int kCounted = 1000;
    bench::Counts counts = bench::Count([&] {
        for (int i = 0; i < kCounted; ++i) once();
    });
    bench::ReportPer(state, counts, kCounted, "allocs_per_request", "locks_per_request");
}
BENCHMARK(BM_ControlSocket)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    g_display = new WatchingDisplay;
    ce::InstallDisplayOpener([]() -> ce::Display* { return g_display; });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
