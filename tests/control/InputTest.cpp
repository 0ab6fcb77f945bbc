// Injected input against a full UI queue: an input's messages go in whole or not
// at all, and the control protocol says why nothing happened.
#include <windows.h>

#include <gtest/gtest.h>

#include "Templates.h"
#include "UserTest.h"
#include "control/ControlProtocol.h"
#include "user/Input.h"

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr UINT kFiller = WM_USER + 200;
constexpr UINT kKick = WM_USER + 201;

// Fills the calling thread's queue with messages to `hwnd`, then takes `room` of them back.
void FillQueue(HWND hwnd, int room) {
    SetLastError(0xdeadbeef);
    int posted = 0;
    while (posted < 1000000 && PostMessageW(hwnd, kFiller, 0, 0)) ++posted;
    ASSERT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA), GetLastError()) << posted << " posted";
    MSG msg;
    for (int i = 0; i < room; ++i) ASSERT_TRUE(PeekMessageW(&msg, hwnd, kFiller, kFiller, PM_REMOVE));
}

// Empties the calling thread's queue; the messages in it other than the fillers.
std::vector<UINT> Drain() {
    std::vector<UINT> messages;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message != kFiller) messages.push_back(msg.message);
    return messages;
}

TEST(InjectedInput, AllOrNothingWhenTheQueueIsFull) {
    HWND window = usertest::MakeTopLevel(WS_OVERLAPPED | WS_VISIBLE);
    ASSERT_NE(nullptr, window);
    static const struct {
        const char* what;
        bool click;  // else the close box
        int room;    // free places left in the queue
        bool ok;
        std::vector<UINT> delivered;
    } kCases[] = {
        {"click, no room", true, 0, false, {}},
        {"click, room for the down message only", true, 1, false, {}},
        {"click, room for both", true, 2, true, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {"close, no room", false, 0, false, {}},
        {"close, room for it", false, 1, true, {WM_CLOSE}},
    };
    for (const auto& c : kCases) {
        FillQueue(window, c.room);
        SetLastError(0xdeadbeef);
        bool ok = c.click ? ce::user::InjectClick(window) : ce::user::InjectClose(window);
        EXPECT_EQ(c.ok, ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA), GetLastError()) << c.what;
        }
        EXPECT_EQ(c.delivered, Drain()) << c.what;
    }
    DestroyWindow(window);
}

// Requests a tool sends while the program's UI thread is too far behind.
struct Request {
    const char* line;
    int room;
    std::string reply;
    std::vector<UINT> delivered;
    void (*setUp)(HWND dialog) = nullptr;  // run first; the dialog is restored after
};

std::vector<Request>* g_requests = nullptr;
std::vector<std::string> g_replies;
std::vector<std::vector<UINT>> g_delivered;

INT_PTR CALLBACK RequestsProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_SHOWWINDOW:
        if (wParam) PostMessageW(hwnd, kKick, 0, 0);
        return FALSE;
    case kKick:
        // Inside the modal loop, once shown: the dialog is active and visible, and
        // its queue is this thread's.
        for (const Request& r : *g_requests) {
            if (r.setUp != nullptr) r.setUp(hwnd);
            Drain();
            FillQueue(hwnd, r.room);
            g_replies.push_back(ce::control::HandleRequest(r.line));
            g_delivered.push_back(Drain());
            ShowWindow(hwnd, SW_SHOW);
            for (int id : {1000, 1002}) {
                ShowWindow(GetDlgItem(hwnd, id), SW_SHOW);
                EnableWindow(GetDlgItem(hwnd, id), TRUE);
            }
        }
        EndDialog(hwnd, IDOK);
        return TRUE;
    default: return FALSE;
    }
}

// Runs `requests` inside the modal loop of the main dialog's layout and checks
// each reply and what reached the dialog's queue.
void RunRequests(std::vector<Request>& requests) {
    g_replies.clear();
    g_delivered.clear();
    g_requests = &requests;
    usertest::TemplateBlock block(usertest::MainDialog());
    EXPECT_EQ(IDOK, DialogBoxIndirectParamW(nullptr, block.get(), nullptr, RequestsProc, 0));
    g_requests = nullptr;
    ASSERT_EQ(requests.size(), g_replies.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const Request& r = requests[i];
        EXPECT_EQ(r.reply, g_replies[i]) << i << ": " << r.line << ", room " << r.room;
        EXPECT_EQ(r.delivered, g_delivered[i]) << i << ": " << r.line << ", room " << r.room;
    }
}

TEST(InjectedInput, ProtocolReportsAFullQueue) {
    std::vector<Request> requests = {
        {"key esc", 1, "error input queue full", {}},
        {"click 1002", 1, "error input queue full", {}},
        {"close", 0, "error input queue full", {}},
        {"key space", 2, "ok", {WM_KEYDOWN, WM_KEYUP}},
        {"click 1002", 2, "ok", {WM_LBUTTONDOWN, WM_LBUTTONUP}},
    };
    RunRequests(requests);
}

// A click names a control of the active dialog that can take it now.
TEST(InjectedInput, ClickFindsTheControlAndChecksIt) {
    const std::vector<UINT> click = {WM_LBUTTONDOWN, WM_LBUTTONUP};
    std::vector<Request> requests = {
        {"click 1002", 2, "ok", click},
        {"click 1000", 2, "ok", click},  // a static takes the click too
        {"click 1001", 2, "error no control 1001 in the active dialog", {}},
        {"click 0", 2, "error no control 0 in the active dialog", {}},
        {"click 1002",
         2,
         "error control 1002 is not visible",
         {},
         [](HWND dialog) { ShowWindow(GetDlgItem(dialog, 1002), SW_HIDE); }},
        {"click 1002",
         2,
         "error control 1002 is not visible",
         {},
         [](HWND dialog) { ShowWindow(dialog, SW_HIDE); }},
        {"click 1002",
         2,
         "error control 1002 is disabled",
         {},
         [](HWND dialog) { EnableWindow(GetDlgItem(dialog, 1002), FALSE); }},
        {"click 1000", 2, "ok", click, [](HWND dialog) { EnableWindow(GetDlgItem(dialog, 1002), FALSE); }},
        {"click 1002", 2, "ok", click},  // restored
    };
    RunRequests(requests);
}

}  // namespace
