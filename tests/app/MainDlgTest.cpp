// The program on the sim device and the headless display: what the dialog shows,
// what its button does, how it follows the radio, and how the process ends.
#include <windows.h>
#include <objbase.h>

#include "CleanDevice.h"
#include "TracedCalls.h"
#include "AppModule.h"
#include "MainDlg.h"

#include "DialogRun.h"
#include "RequestHook.h"
#include "control/ControlProtocol.h"
#include "testing/SimControl.h"
#include "testing/CeTest.h"
#include "user/MessageLog.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using apptest::DialogRun;
using apptest::TextOf;
using apptest::WaitUntil;

// The tables below hold these very pointers, and one test compares them as pointers, so a row must
// use the constants and not a copy of the text.
const char* const kOn = "WiFi is enabled.";
const char* const kOff = "WiFi is disabled.";

// `power` is the number of the device power state: 0 for D0 up to 4 for D4.
ce::AdapterInfo Adapter(const char* name, bool wireless, DWORD power) {
    ce::AdapterInfo a;
    a.name = name;
    a.wireless = wireless;
    a.power = power;
    if (wireless) a.ssid = "Lab";
    a.type = wireless ? 71 : 6;
    return a;
}

DWORD WirelessPower() {
    // Neither 0 nor 4, so a query that leaves it untouched fails the comparisons in the tests.
    DWORD state = 0xdeadbeef;
    ce::sim::GetPower(ce::sim::kWirelessName, &state);
    return state;
}

bool ShowsState(bool on) {
    return TextOf(IDC_RADIO_STATUS) == (on ? kOn : kOff) &&
           TextOf(IDC_RADIO_TOGGLE) == (on ? "Disable" : "Enable");
}

// Runs on DialogRun's thread, so the dialog object is created, used and destroyed there.
int RunDialog() {
    CMainDlg dialog;
    return static_cast<int>(dialog.DoModal(::GetActiveWindow(), 0));
}

// Posts and returns before the dialog has handled the command, so the caller has to wait for its
// effect. A failed assertion leaves only this helper, not the test that called it.
void PostCommand(HWND dialog, WORD id, WORD code) {
    ASSERT_TRUE(::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, code), 0));
}

// Waits until SetDevicePower has been asked `count` times in all.
bool WaitSetPowerCalls(std::size_t count) {
    // The count starts from the trace that DialogRun's constructor cleared, so it covers the whole
    // run and not just the latest press.
    return WaitUntil([count] { return call_trace::CallsOf("SetDevicePower").size() >= count; });
}

// Every handle the dialog, the radio and the monitor opened is closed again.
class Program : public support::CleanDeviceTest {
protected:
    // The module is initialised after the base set-up and terminated before the base tear-down. A
    // test that runs WinMain has to hand the module back initialised, because TearDown terminates
    // it again.
    void SetUp() override {
        CleanDeviceTest::SetUp();
        _Module.Init(NULL, ::GetModuleHandleW(NULL));
    }
    void TearDown() override {
        _Module.Term();
        CleanDeviceTest::TearDown();
    }
};

TEST_F(Program, StartUpShowsTheRadioStateNeverTheTemplateTexts) {
    static const struct {
        const char* what;
        std::vector<ce::AdapterInfo> adapters;
        bool on;
    } kCases[] = {
        {"radio on", {Adapter("DM9CE1", false, 0), Adapter("AR6K_SD1", true, 0)}, true},
        {"radio at D1 counts as on", {Adapter("AR6K_SD1", true, 1)}, true},
        {"radio off", {Adapter("DM9CE1", false, 0), Adapter("AR6K_SD1", true, 4)}, false},
        {"no wireless adapter", {Adapter("DM9CE1", false, 0)}, false},
        {"no adapter at all", {}, false},
    };
    for (const auto& c : kCases) {
        // Set before the dialog starts, since it reads the radio while it is being created.
        ce::sim::SetAdapters(c.adapters);
        // Has to exist before the run, or the messages sent during creation would be missed.
        ce::user::MessageLog log({WM_SETTEXT, WM_SHOWWINDOW});
        DialogRun run(RunDialog);
        // Works without a wireless adapter too: with no name stored, the second look searches
        // again, and its CreateFileW is what WaitShown looks for.
        ASSERT_TRUE(run.WaitShown()) << c.what;
        EXPECT_TRUE(ShowsState(c.on)) << c.what << ": " << TextOf(IDC_RADIO_STATUS);

        // Both texts are set before the dialog first becomes visible.
        HWND status = run.Control(IDC_RADIO_STATUS), button = run.Control(IDC_RADIO_TOGGLE);
        bool statusSet = false, buttonSet = false, shown = false;
        // The log is read in order and the loop stops at the first show, so texts set later, on
        // the worker's first message, cannot count.
        for (const ce::user::LoggedMessage& m : log.Messages()) {
            if (m.message == WM_SETTEXT && m.hwnd == status) statusSet = true;
            if (m.message == WM_SETTEXT && m.hwnd == button) buttonSet = true;
            if (m.message == WM_SHOWWINDOW && m.hwnd == run.Dialog() && m.wParam != 0) {
                shown = true;
                EXPECT_TRUE(statusSet && buttonSet) << c.what << ": shown with the template's texts";
                break;
            }
        }
        // Without this a log that holds no show message would pass unnoticed.
        EXPECT_TRUE(shown) << c.what;
        ASSERT_TRUE(ce::user::InjectClose(run.Dialog()));
        EXPECT_EQ(IDCANCEL, run.Result()) << c.what;
    }
}

TEST_F(Program, ToggleCommandWithAnyNotificationCode) {
    DialogRun run(RunDialog);
    ASSERT_TRUE(run.WaitShown());
    // The code travels in the high word of wParam and the id in the low word; only the id may
    // decide. Starting from on, the four presses leave the radio at D4, D0, D4 and D0.
    static const WORD kCodes[] = {BN_CLICKED, 1, 0x1234, 0xFFFF};
    bool on = true;
    std::size_t calls = 0;
    for (WORD code : kCodes) {
        PostCommand(run.Dialog(), IDC_RADIO_TOGGLE, code);
        ASSERT_TRUE(WaitSetPowerCalls(++calls)) << "code " << code;
        on = !on;
        EXPECT_EQ(on ? 0u : 4u, WirelessPower()) << "code " << code;
        EXPECT_TRUE(WaitUntil([on] { return ShowsState(on); })) << "code " << code;
    }
}

TEST_F(Program, PressSwitchesOnlyAndTextsFollowTheMonitor) {
    DialogRun run(RunDialog);
    ASSERT_TRUE(run.WaitShown());
    // Created after WaitShown, so the messages of the start-up are not in it.
    ce::user::MessageLog log({WM_COMMAND, WM_SETTEXT, UWM_RADIO_STATE_CHANGED});
    ASSERT_TRUE(ce::user::InjectClick(run.Control(IDC_RADIO_TOGGLE)));
    // Holds only when both texts have changed, so both WM_SETTEXT messages are in the log by then.
    ASSERT_TRUE(WaitUntil([] { return ShowsState(false); }));
    EXPECT_EQ(4u, WirelessPower());

    // WM_COMMAND, then the monitor's message, and only then the two texts.
    std::vector<UINT> order;
    // A text set on the dialog window itself is left out; just those of its controls count.
    for (const ce::user::LoggedMessage& m : log.Messages())
        if (m.message != WM_SETTEXT || m.hwnd != run.Dialog()) order.push_back(m.message);
    // Compared whole, so an extra text set directly by the press would fail as well as a wrong
    // order.
    std::vector<UINT> want = {WM_COMMAND, UWM_RADIO_STATE_CHANGED, WM_SETTEXT, WM_SETTEXT};
    EXPECT_EQ(want, order);
}

TEST_F(Program, PressDecidesByTheFreshStateWhenTextsAreStale) {
    // The monitor cannot start its worker: no message will ever update the texts.
    ce::test::FailNext("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
    DialogRun run(RunDialog);
    // Without a worker no notification request is ever made, and a monitored wait would run into
    // its time-out.
    ASSERT_TRUE(run.WaitShown(false));
    ASSERT_TRUE(ShowsState(true));

    // Now the radio is off while the dialog still says enabled and offers "Disable". Going by the
    // text, a press would ask for D4; going by the radio, it asks for D0.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, 4));
    PostCommand(run.Dialog(), IDC_RADIO_TOGGLE, BN_CLICKED);
    ASSERT_TRUE(WaitSetPowerCalls(1));
    EXPECT_EQ(0u, call_trace::CallsOf("SetDevicePower")[0].Number(2)) << "off radio must be switched on";
    EXPECT_EQ(0u, WirelessPower());

    PostCommand(run.Dialog(), IDC_RADIO_TOGGLE, BN_CLICKED);
    ASSERT_TRUE(WaitSetPowerCalls(2));
    // The first press left the radio at D0, so this one has to ask for D4.
    EXPECT_EQ(4u, call_trace::CallsOf("SetDevicePower")[1].Number(2));
    EXPECT_TRUE(ShowsState(true)) << "a press must not touch the texts";
}

TEST_F(Program, OnlyCancelEndsTheDialog) {
    DialogRun run(RunDialog);
    ASSERT_TRUE(run.WaitShown());
    // None of these ids may close the dialog, not even IDOK, which dialogs commonly treat as a way
    // out.
    static const WORD kIgnored[] = {IDOK, IDC_RADIO_STATUS, 3, 9999};
    for (WORD id : kIgnored) PostCommand(run.Dialog(), id, BN_CLICKED);
    // Posted after them, so handled after them.
    PostCommand(run.Dialog(), IDC_RADIO_TOGGLE, BN_CLICKED);
    // The toggle serves as a marker: messages posted by one thread to one window are taken in
    // order, so the ignored commands are done once its effect is seen.
    ASSERT_TRUE(WaitSetPowerCalls(1));
    EXPECT_EQ(run.Dialog(), ce::user::ActiveDialog()) << "a command other than IDCANCEL ended the dialog";

    // The odd notification code shows that the id alone ends the dialog, and the id comes back as
    // the result.
    PostCommand(run.Dialog(), IDCANCEL, 0x4321);
    EXPECT_EQ(IDCANCEL, run.Result());
}

TEST_F(Program, ChangesMadeElsewhereAreShownWithTheOneRegisteredId) {
    // Registering the same string again yields the same id, so this fails if the program
    // registered another name.
    EXPECT_EQ(::RegisterWindowMessageW(TEXT("UWM_RADIO_STATE_CHANGED")), UWM_RADIO_STATE_CHANGED);
    // Registered messages start at 0xC000, above the WM_USER and WM_APP ranges.
    EXPECT_GE(UWM_RADIO_STATE_CHANGED, 0xC000u);
    DialogRun run(RunDialog);
    ASSERT_TRUE(run.WaitShown());
    // The worker's first message is already handled here, so exactly the two changes below are
    // expected.
    ce::user::MessageLog log({UWM_RADIO_STATE_CHANGED});

    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, 4));
    // Waiting here keeps the two changes apart: the first message has been handled before the
    // second is caused.
    EXPECT_TRUE(WaitUntil([] { return ShowsState(false); }));
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, 0));
    EXPECT_TRUE(WaitUntil([] { return ShowsState(true); }));

    // What the worker posted, with the id the message map compares against.
    std::vector<ce::user::LoggedMessage> posted = log.MessagesOf(run.Dialog());
    ASSERT_EQ(2u, posted.size());
    EXPECT_EQ(0u, posted[0].wParam);
    EXPECT_EQ(1u, posted[1].wParam);
    EXPECT_EQ(0, posted[0].lParam);
}

TEST_F(Program, EachStateMessageShowsTheRadiosOwnStateWhateverItsParameters) {
    ce::test::FailNext("CreateThread", ERROR_NOT_ENOUGH_MEMORY);  // only the test posts
    DialogRun run(RunDialog);
    ASSERT_TRUE(run.WaitShown(false));
    ce::user::MessageLog log({WM_SETTEXT});
    // The parameters often contradict the power: {4, 1, 0} claims on while the radio is off, and
    // the dialog has to show off. The value 0x100 has a zero low byte, so cutting wParam down to a
    // byte would show there if it were used.
    static const struct {
        DWORD power;  // of the WiFi radio, set just before the post
        WPARAM wParam;
        LPARAM lParam;
        const char* status;
    } kPosts[] = {
        {4, 0, 0, kOff},
        {4, 1, 0, kOff},
        {0, 0, 77, kOn},
        {0, 1, 0, kOn},
        {1, 0, -1, kOn},
        {4, 2, 0, kOff},
        {4, static_cast<WPARAM>(-1), 5, kOff},
        {0, 0x100, 0, kOn},
    };
    HWND status = run.Control(IDC_RADIO_STATUS);
    for (std::size_t i = 0; i < std::size(kPosts); ++i) {
        const auto& p = kPosts[i];
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, p.power));
        ASSERT_TRUE(::PostMessageW(run.Dialog(), UWM_RADIO_STATE_CHANGED, p.wParam, p.lParam));
        // One status text is expected per post, even when it equals the one before, as in the
        // second row. Entry i of the log therefore belongs to post i.
        ASSERT_TRUE(WaitUntil([&] { return log.MessagesOf(status).size() == i + 1; })) << "post " << i;
        // The pointer is read after the message was handled, so the dialog must pass a text that
        // outlives the call.
        std::u16string text(reinterpret_cast<const char16_t*>(log.MessagesOf(status)[i].lParam));
        EXPECT_EQ(p.status, ce::control::Utf16ToUtf8(text)) << "post " << i;
        EXPECT_TRUE(WaitUntil([&] { return ShowsState(p.status == kOn); })) << "post " << i;
    }
}

// The monitor reports every adapter's power change; the dialog shows the WiFi radio's.
TEST_F(Program, AnotherAdaptersPowerChangeLeavesTheWiFiStateOnScreen) {
    DialogRun run(RunDialog);
    ASSERT_TRUE(run.WaitShown());
    HWND status = run.Control(IDC_RADIO_STATUS);
    // The rows run in order on one device and build on each other. After the second both adapters
    // are off, so the third posts 1 for the wired adapter while the screen must stay at disabled.
    static const struct {
        const char* adapter;
        DWORD power;
        WPARAM posted;  // what the worker reports: the state of the adapter that changed
        bool shown;
    } kChanges[] = {
        {ce::sim::kWiredName, 4, 0, true},
        {ce::sim::kWirelessName, 4, 0, false},
        {ce::sim::kWiredName, 0, 1, false},
        {ce::sim::kWirelessName, 0, 1, true},
    };
    for (const auto& c : kChanges) {
        // A new log for each change, so entry 0 is the message of this change.
        ce::user::MessageLog log({UWM_RADIO_STATE_CHANGED, WM_SETTEXT});
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(c.adapter, c.power));
        // The message, then the status text it made the dialog set.
        ASSERT_TRUE(WaitUntil([&] {
            std::vector<ce::user::LoggedMessage> seen = log.Messages();
            return seen.size() >= 2 && seen[0].message == UWM_RADIO_STATE_CHANGED &&
                   seen[1].message == WM_SETTEXT && seen[1].hwnd == status;
        })) << c.adapter
            << " D" << c.power;
        EXPECT_EQ(c.posted, log.Messages()[0].wParam) << c.adapter << " D" << c.power;
        EXPECT_TRUE(WaitUntil([&c] { return ShowsState(c.shown); }))
            << c.adapter << " D" << c.power << ": " << TextOf(IDC_RADIO_STATUS);
    }

    // The button still says what a press does.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWiredName, 4));
    // The last message reported the wired adapter as off. Had the dialog believed it, the button
    // would offer "Enable" while the press switches the WiFi radio off.
    ASSERT_TRUE(ce::user::InjectClick(run.Control(IDC_RADIO_TOGGLE)));
    ASSERT_TRUE(WaitSetPowerCalls(1));
    EXPECT_EQ(4u, call_trace::CallsOf("SetDevicePower")[0].Number(2));
    EXPECT_TRUE(WaitUntil([] { return ShowsState(false); }));
}

// Someone switches the radio after OnInitDialog has read it but before the monitor
// listens: no notification tells of it, yet the dialog shows it, and a press then
// does what the button says.
TEST_F(Program, ARadioSwitchedJustBeforeTheMonitorListensIsShown) {
    // In the first row the dialog starts with D0, the radio goes to D4 before the monitor listens,
    // the dialog must show disabled, and the press brings back D0.
    static const struct {
        DWORD atStart, beforeRequest, afterPress;
    } kCases[] = {
        {0, 4, 0},
        {4, 0, 4},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "D" << c.atStart << " then D" << c.beforeRequest);
        ce::sim::Reset();
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ce::sim::SetPower(ce::sim::kWirelessName, c.atStart));
        const bool on = c.beforeRequest != 4;
        // Must be in place before the dialog starts its monitor. Declared before the run, it is
        // also destroyed after it, when the dialog's thread has been joined and can no longer
        // reach the hook.
        support::RequestHook hook([&c] { ce::sim::SetPower(ce::sim::kWirelessName, c.beforeRequest); });
        DialogRun run(RunDialog);
        ASSERT_TRUE(run.WaitShown());
        EXPECT_TRUE(WaitUntil([on] { return ShowsState(on); })) << TextOf(IDC_RADIO_STATUS);

        PostCommand(run.Dialog(), IDC_RADIO_TOGGLE, BN_CLICKED);
        ASSERT_TRUE(WaitSetPowerCalls(1));
        EXPECT_EQ(c.afterPress, WirelessPower());
        EXPECT_TRUE(WaitUntil([on] { return ShowsState(!on); })) << TextOf(IDC_RADIO_STATUS);
    }
}

TEST_F(Program, ClosingWhileTheWorkerDeliversNeitherHangsNorDeliversLate) {
    for (int round = 0; round < 5; ++round) {
        ce::sim::Reset();
        // The dialog's handle is not known yet, so the log takes these messages from every window
        // and is narrowed to the dialog afterwards.
        ce::user::MessageLog log({WM_DESTROY, UWM_RADIO_STATE_CHANGED});
        DialogRun run(RunDialog);
        ASSERT_TRUE(run.WaitShown());
        HWND dialog = run.Dialog();
        // A burst of changes by someone else, so that the worker is delivering when the
        // close comes. (A stream without end would keep Stop draining the queue for ever.)
        std::thread flapper([] {
            DWORD state = 4;
            // The state alternates 4, 0, 4 and so on; each change gives the worker another
            // notification to deliver.
            for (int i = 0; i < 200; ++i, state = 4 - state) ce::sim::SetPower(ce::sim::kWirelessName, state);
        });
        // Delays of 0, 5, 10, 15 and 20 ms let the close meet the burst at different points.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
        ASSERT_TRUE(ce::user::InjectClose(dialog));
        // Asked for before the join, so the dialog has to end by itself even while changes may
        // still be coming.
        int result = run.Result();  // aborts on a deadlock
        flapper.join();
        EXPECT_EQ(IDCANCEL, result);

        std::vector<ce::user::LoggedMessage> seen = log.MessagesOf(dialog);
        bool destroyed = false;
        for (const ce::user::LoggedMessage& m : seen) {
            if (m.message == WM_DESTROY)
                destroyed = true;
            else
                EXPECT_FALSE(destroyed) << "a state reached the dialog after WM_DESTROY";
        }
        // The loop above proves nothing unless WM_DESTROY was logged at all.
        EXPECT_TRUE(destroyed);
    }
}

// The module's resource instance at each CoUninitialize since the last Clear;
// recorded by the wrapper below, which the link puts in front of the layer's.
class UninitializeLog {
public:
    static void Clear() {
        std::lock_guard<std::mutex> guard(s_lock);
        s_seen.clear();
    }
    static void Note(HINSTANCE instance) {
        std::lock_guard<std::mutex> guard(s_lock);
        s_seen.push_back(instance);
    }
    // Returns a copy made under the lock, since WinMain runs on another thread than the test that
    // looks at the result.
    static std::vector<HINSTANCE> Seen() {
        std::lock_guard<std::mutex> guard(s_lock);
        return s_seen;
    }

private:
    static inline std::mutex s_lock;
    static inline std::vector<HINSTANCE> s_seen;
};

// WinMain, whole, on its own UI thread.
int RunWinMain(LPWSTR commandLine, int show) {
    // Cleared right before WinMain, so the first entry is WinMain's own call. The tests
    // uninitialise COM once more afterwards, which only adds later entries.
    UninitializeLog::Clear();
    return WinMain(::GetModuleHandleW(NULL), NULL, commandLine, show);
}

// WinMain terminated the module before it uninitialised COM.
void ExpectModuleTerminatedBeforeCoUninitialize(const char* what) {
    std::vector<HINSTANCE> seen = UninitializeLog::Seen();
    ASSERT_FALSE(seen.empty()) << what << ": COM never uninitialised";
    // A terminated module has no resource instance; a handle here would mean that the two steps
    // ran the other way round.
    EXPECT_EQ(NULL, seen[0]) << what << ": the module was still initialised at CoUninitialize";
}

TEST_F(Program, WinMainReturnsTwoAfterANormalCloseWhateverItsArguments) {
    // WinMain initialises and terminates the module itself, so the fixture's initialisation is
    // undone first.
    _Module.Term();
    static WCHAR empty[] = {0};
    static WCHAR options[] = {'-', '-', 'o', 'f', 'f', ' ', '/', '?', 0};
    static const struct {
        const char* what;
        LPWSTR commandLine;
        int show;
    } kCases[] = {
        {"no command line", empty, SW_SHOW},
        {"options and SW_HIDE", options, SW_HIDE},
    };
    for (const auto& c : kCases) {
        // Written on the UI thread and read only after Result has joined it. It starts as a
        // failure, so a body that never gets that far cannot pass.
        HRESULT com = E_FAIL;
        DialogRun run([&c, &com] {
            int result = RunWinMain(c.commandLine, c.show);
            // COM was uninitialised: this thread may start over in another model.
            com = ::CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
            ::CoUninitialize();
            return result;
        });
        // Also requires a visible dialog in the SW_HIDE case: the show argument must have no
        // effect.
        ASSERT_TRUE(run.WaitShown()) << c.what;
        EXPECT_TRUE(ShowsState(true)) << c.what;
        ASSERT_TRUE(ce::user::InjectKey(ce::user::Key::Escape)) << c.what;
        // Escape closes the dialog with IDCANCEL, whose value is 2, and WinMain hands that on as
        // the exit code.
        EXPECT_EQ(2, run.Result()) << c.what;
        // CoInitializeEx gives S_OK only on a thread where COM is not initialised. A missing
        // CoUninitialize in WinMain would turn this into S_FALSE or RPC_E_CHANGED_MODE.
        EXPECT_EQ(S_OK, com) << c.what;
        EXPECT_EQ(NULL, _Module.GetResourceInstance()) << c.what << ": module not terminated";
        ExpectModuleTerminatedBeforeCoUninitialize(c.what);
    }
    // Balances the Term at the top, for the fixture's TearDown.
    _Module.Init(NULL, ::GetModuleHandleW(NULL));
}

TEST_F(Program, WinMainWhenTheDialogCannotBeCreated) {
    _Module.Term();
    // Three successive steps in creating the dialog; each round makes one of them fail.
    static const char* const kFailing[] = {"FindResourceW", "LoadResource", "DialogBoxIndirectParamW"};
    for (const char* function : kFailing) {
        ce::test::FailNext(function, ERROR_RESOURCE_NAME_NOT_FOUND);
        HRESULT com = E_FAIL;
        static WCHAR empty[] = {0};
        int result = 0;
        // A plain thread instead of DialogRun, because no dialog appears that could be waited for
        // or closed. The join makes both results safe to read.
        std::thread ui([&] {
            result = RunWinMain(empty, SW_SHOW);
            com = ::CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
            ::CoUninitialize();
        });
        ui.join();
        // The dialog's failure value passes through WinMain unchanged, and the clean-up checked
        // below still has to happen.
        EXPECT_EQ(-1, result) << function;
        EXPECT_EQ(S_OK, com) << function << ": COM not uninitialised";
        EXPECT_EQ(NULL, _Module.GetResourceInstance()) << function << ": module not terminated";
        ExpectModuleTerminatedBeforeCoUninitialize(function);
        EXPECT_TRUE(call_trace::CallsOf("SetDevicePower").empty());
    }
    _Module.Init(NULL, ::GetModuleHandleW(NULL));
}

}  // namespace

// Linked with --wrap=CoUninitialize.
extern "C" void WINAPI __real_CoUninitialize(void);
extern "C" void WINAPI __wrap_CoUninitialize(void);
// The linker sends calls of CoUninitialize here, and __real_CoUninitialize names the function it
// replaced. The instance is noted before passing the call on, so it shows the module as it was
// when COM was about to end.
extern "C" void WINAPI __wrap_CoUninitialize(void) {
    UninitializeLog::Note(_Module.GetResourceInstance());
    __real_CoUninitialize();
}
