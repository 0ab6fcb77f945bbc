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
    for (int i = 0; i < room; ++i)
        ASSERT_TRUE(PeekMessageW(&msg, hwnd, kFiller, kFiller, PM_REMOVE));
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
};

std::vector<Request>* g_requests = nullptr;
std::vector<std::string> g_replies;
std::vector<std::vector<UINT>> g_delivered;

INT_PTR CALLBACK RequestsProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_SHOWWINDOW:
        if (wParam) PostMessageW(hwnd, kKick, 0, 0);
        return FALSE;
    case kKick:
        // Inside the modal loop, once shown: the dialog is active and visible, and
        // its queue is this thread's.
        for (const Request& r : *g_requests) {
            FillQueue(hwnd, r.room);
            g_replies.push_back(ce::control::HandleRequest(r.line));
            g_delivered.push_back(Drain());
        }
        EndDialog(hwnd, IDOK);
        return TRUE;
    default:
        return FALSE;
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
    g_requests = &requests;
    usertest::TemplateBlock block(usertest::MainDialog());
    EXPECT_EQ(IDOK, DialogBoxIndirectParamW(nullptr, block.get(), nullptr, RequestsProc, 0));
    g_requests = nullptr;
    ASSERT_EQ(requests.size(), g_replies.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const Request& r = requests[i];
        EXPECT_EQ(r.reply, g_replies[i]) << r.line << ", room " << r.room;
        EXPECT_EQ(r.delivered, g_delivered[i]) << r.line << ", room " << r.room;
    }
}

}  // namespace
