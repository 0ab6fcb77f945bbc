// The one entry path of the API: for every function that takes an injected fault,
// the fault fails the call with the function's failure value and the armed error as
// the last error, and the call leaves exactly one trace line, carrying that error.
#include <windows.h>

#include <commctrl.h>
#include <iphlpapi.h>
#include <kfuncs.h>
#include <msgqueue.h>
#include <objbase.h>
#include <pm.h>

#include "EntryNames.h"
#include "testing/CeTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Differs from the 0xdeadbeef that the test puts in the last error before each call, so the two
// cannot be mixed up. In some rows it is also the expected result, as those functions return their
// error directly.
constexpr DWORD kArmed = 0x0000BEEF;

// The two overloads bring every result to one 64-bit type: handles and pointers take this one,
// integers the other. A negative int would be sign-extended by the second, which is why rows with
// signed 32-bit results cast to uint32_t first: -1 then compares as 0xFFFFFFFF.
uint64_t Word(const void* p) { return reinterpret_cast<uintptr_t>(p); }
uint64_t Word(uint64_t v) { return v; }

struct Case {
    // Has to be the exact name of the function: it arms the fault, is searched for in the trace
    // line and is matched against kEntryNames.
    const char* function;
    uint64_t failure;                // the result a failed call returns
    std::function<uint64_t()> call;  // arguments are never looked at: the fault comes first
};

// Made with the same Word as the results, so it matches CreateFileW's failure value whatever the
// pointer size.
const uint64_t kInvalid = Word(INVALID_HANDLE_VALUE);
// kFalse and kNull are the same number; the two names only show whether a row's function returns a
// flag or a handle.
const uint64_t kFalse = 0;
const uint64_t kNull = 0;

// Every case calls with the arguments of a harmless call.
const std::vector<Case>& Cases() {
    // These objects are static so that the lambdas can use them without a capture and so that they
    // still exist when a row is called, long after this function has returned.
    static HANDLE handles[1] = {nullptr};
    static MSGQUEUEOPTIONS options{sizeof(MSGQUEUEOPTIONS), 0, 0, 16, TRUE};
    static MSG msg{};
    static RECT rect{};
    // Fetched here and not in the OpenMsgQueue row, so that the row's lambda makes no API call but
    // the one under test.
    static const HANDLE process = GetCurrentProcess();
    // Built on the first call and shared by both tests, so the rows checked for completeness are
    // the very rows that are run.
    static const std::vector<Case> cases = {
        {"CloseHandle", kFalse, [] { return Word(CloseHandle(nullptr)); }},
        {"CreateEventW", kNull, [] { return Word(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }},
        {"EventModify", kFalse, [] { return Word(EventModify(nullptr, EVENT_SET)); }},
        {"SetEvent", kFalse, [] { return Word(SetEvent(nullptr)); }},
        {"ResetEvent", kFalse, [] { return Word(ResetEvent(nullptr)); }},
        {"PulseEvent", kFalse, [] { return Word(PulseEvent(nullptr)); }},
        {"CreateThread", kNull, [] { return Word(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr)); }},
        {"ResumeThread", 0xFFFFFFFF, [] { return Word(ResumeThread(nullptr)); }},
        {"GetExitCodeThread", kFalse, [] { return Word(GetExitCodeThread(nullptr, nullptr)); }},
        {"WaitForSingleObject", WAIT_FAILED, [] { return Word(WaitForSingleObject(nullptr, 0)); }},
        {"WaitForMultipleObjects", WAIT_FAILED,
         [] { return Word(WaitForMultipleObjects(1, handles, FALSE, 0)); }},
        {"CreateMsgQueue", kNull, [] { return Word(CreateMsgQueue(nullptr, &options)); }},
        {"OpenMsgQueue", kNull, [] { return Word(OpenMsgQueue(process, nullptr, &options)); }},
        {"ReadMsgQueue", kFalse, [] { return Word(ReadMsgQueue(nullptr, nullptr, 0, nullptr, 0, nullptr)); }},
        {"WriteMsgQueue", kFalse, [] { return Word(WriteMsgQueue(nullptr, nullptr, 0, 0, 0)); }},
        {"GetMsgQueueInfo", kFalse, [] { return Word(GetMsgQueueInfo(nullptr, nullptr)); }},
        {"CloseMsgQueue", kFalse, [] { return Word(CloseMsgQueue(nullptr)); }},
        {"CreateFileW", kInvalid,
         [] { return Word(CreateFileW(u"UIO1:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr)); }},
        {"DeviceIoControl", kFalse,
         [] { return Word(DeviceIoControl(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr)); }},
        // These return their error.
        {"GetAdaptersInfo", kArmed, [] { return Word(GetAdaptersInfo(nullptr, nullptr)); }},
        {"GetDevicePower", kArmed, [] { return Word(GetDevicePower(nullptr, POWER_NAME, nullptr)); }},
        {"SetDevicePower", kArmed, [] { return Word(SetDevicePower(nullptr, POWER_NAME, D0)); }},
        {"CoInitializeEx", static_cast<uint32_t>(E_FAIL),
         [] { return Word(static_cast<uint32_t>(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }},
        {"InitCommonControlsEx", kFalse, [] { return Word(InitCommonControlsEx(nullptr)); }},
        {"RegisterWindowMessageW", 0, [] { return Word(RegisterWindowMessageW(u"FaultTest")); }},
        {"SystemParametersInfoW", kFalse,
         [] { return Word(SystemParametersInfoW(SPI_GETWORKAREA, 0, &rect, 0)); }},
        {"GetModuleHandleW", kNull, [] { return Word(GetModuleHandleW(nullptr)); }},
        {"RegisterClassW", 0, [] { return Word(RegisterClassW(nullptr)); }},
        {"CreateWindowExW", kNull,
         [] {
             // The result is a window handle and goes through the pointer overload. With the fault
             // armed no window is made, so there is nothing to destroy.
             return Word(
                 CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
         }},
        {"DestroyWindow", kFalse, [] { return Word(DestroyWindow(nullptr)); }},
        {"GetDlgItem", kNull, [] { return Word(GetDlgItem(nullptr, 1)); }},
        {"GetDlgCtrlID", 0, [] { return Word(static_cast<uint32_t>(GetDlgCtrlID(nullptr))); }},
        {"GetParent", kNull, [] { return Word(GetParent(nullptr)); }},
        {"GetWindow", kNull, [] { return Word(GetWindow(nullptr, GW_OWNER)); }},
        {"GetWindowLongW", 0, [] { return Word(static_cast<uint32_t>(GetWindowLongW(nullptr, GWL_STYLE))); }},
        {"SetWindowLongW", 0,
         [] { return Word(static_cast<uint32_t>(SetWindowLongW(nullptr, GWL_STYLE, 0))); }},
        {"SetWindowTextW", kFalse, [] { return Word(SetWindowTextW(nullptr, u"")); }},
        {"GetWindowTextW", 0,
         [] { return Word(static_cast<uint32_t>(GetWindowTextW(nullptr, nullptr, 0))); }},
        {"GetWindowTextLengthW", 0,
         [] { return Word(static_cast<uint32_t>(GetWindowTextLengthW(nullptr))); }},
        {"GetWindowRect", kFalse, [] { return Word(GetWindowRect(nullptr, &rect)); }},
        {"GetClientRect", kFalse, [] { return Word(GetClientRect(nullptr, &rect)); }},
        {"SetWindowPos", kFalse, [] { return Word(SetWindowPos(nullptr, nullptr, 0, 0, 0, 0, 0)); }},
        {"MoveWindow", kFalse, [] { return Word(MoveWindow(nullptr, 0, 0, 0, 0, FALSE)); }},
        {"ShowWindow", kFalse, [] { return Word(ShowWindow(nullptr, SW_SHOW)); }},
        {"EnableWindow", kFalse, [] { return Word(EnableWindow(nullptr, TRUE)); }},
        {"IsWindowEnabled", kFalse, [] { return Word(IsWindowEnabled(nullptr)); }},
        {"PostMessageW", kFalse, [] { return Word(PostMessageW(nullptr, WM_NULL, 0, 0)); }},
        {"SendMessageW", 0, [] { return Word(static_cast<uint64_t>(SendMessageW(nullptr, WM_NULL, 0, 0))); }},
        {"GetMessageW", 0xFFFFFFFF,
         [] { return Word(static_cast<uint32_t>(GetMessageW(&msg, nullptr, 0, 0))); }},
        {"PeekMessageW", kFalse, [] { return Word(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)); }},
        {"DispatchMessageW", 0, [] { return Word(static_cast<uint64_t>(DispatchMessageW(&msg))); }},
        {"SetFocus", kNull, [] { return Word(SetFocus(nullptr)); }},
        {"SetDlgItemTextW", kFalse, [] { return Word(SetDlgItemTextW(nullptr, 1, u"")); }},
        {"SendDlgItemMessageW", 0,
         [] { return Word(static_cast<uint64_t>(SendDlgItemMessageW(nullptr, 1, WM_NULL, 0, 0))); }},
        {"DialogBoxIndirectParamW", ~uint64_t(0),
         [] {
             // The result is pointer-sized and signed, so -1 widens to all 64 bits set, with
             // 32-bit and 64-bit pointers alike. That is why the row expects ~uint64_t(0) and not
             // 0xFFFFFFFF.
             return Word(
                 static_cast<uint64_t>(DialogBoxIndirectParamW(nullptr, nullptr, nullptr, nullptr, 0)));
         }},
        {"EndDialog", kFalse, [] { return Word(EndDialog(nullptr, 0)); }},
        {"MapDialogRect", kFalse, [] { return Word(MapDialogRect(nullptr, &rect)); }},
        {"LoadImageW", kNull,
         [] { return Word(LoadImageW(nullptr, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, 0)); }},
        {"LoadIconW", kNull, [] { return Word(LoadIconW(nullptr, MAKEINTRESOURCEW(1))); }},
        {"DestroyIcon", kFalse, [] { return Word(DestroyIcon(nullptr)); }},
        {"FindResourceW", kNull, [] { return Word(FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_ICON)); }},
        {"LoadResource", kNull, [] { return Word(LoadResource(nullptr, nullptr)); }},
        {"LockResource", kNull, [] { return Word(LockResource(nullptr)); }},
        {"SizeofResource", 0, [] { return Word(SizeofResource(nullptr, nullptr)); }},
    };
    return cases;
}

// Reads the whole trace file afresh each time, so the difference between two calls is what was
// written in between. CE_TRACE has to be set: getenv's result goes to the stream unchecked, and
// the fault test asserts it before its first use.
std::vector<std::string> TraceLines() {
    std::vector<std::string> lines;
    std::ifstream in(std::getenv("CE_TRACE"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Checks one direction: each name in kEntryNames needs a row, so a function added there without
// one fails here. A row whose name is not in the list goes unnoticed, and two rows with the same
// name count as one, because the set drops duplicates.
TEST(EntryPath, TheTableNamesEveryFunctionThatTakesFaults) {
    std::set<std::string> tabled;
    for (const Case& c : Cases()) tabled.insert(c.function);
    for (const char* name : kEntryNames) EXPECT_EQ(1u, tabled.count(name)) << name << " has no row";
}

// Runs each row in a fixed order: count the lines, arm the fault, mark the last error, call, read
// the last error, and only then clean up and look at the trace.
TEST(EntryPath, AFaultFailsTheCallWithItsErrorAndOneTraceLine) {
    ASSERT_NE(nullptr, std::getenv("CE_TRACE")) << "the test runs with CE_TRACE=FILE";
    // Room for "0x0000beef", ten characters and the terminator. The text looked for at the end of
    // a line is thus " err=0x0000beef".
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(kArmed));
    const std::string error = std::string(" err=") + hex;
    for (const Case& c : Cases()) {
        // Counted afresh for each row, as the file keeps growing over the whole run.
        const size_t before = TraceLines().size();
        ce::test::FailNext(c.function, kArmed);
        // If the failing call did not set the last error, this value would still be there and the
        // comparison with kArmed would fail.
        SetLastError(0xdeadbeef);
        const uint64_t result = c.call();
        // Taken directly after the call, before clearing the faults or reading the file can change
        // the last error.
        const DWORD lastError = GetLastError();
        // Removes the fault even if the call did not use it up; otherwise it would stay armed into
        // the rows that follow.
        ce::test::ClearFaults();
        EXPECT_EQ(c.failure, result) << c.function;
        EXPECT_EQ(kArmed, lastError) << c.function;
        const std::vector<std::string> lines = TraceLines();
        // An assertion and not an expectation, because the checks below take the last line, which
        // has to exist and to belong to this call.
        ASSERT_EQ(before + 1, lines.size()) << c.function << " leaves one trace line";
        const std::string& line = lines.back();
        // The bracket before the name and the parenthesis after it make the match exact: a search
        // for GetWindow alone would also find GetWindowRect.
        EXPECT_NE(std::string::npos, line.find(std::string("] ") + c.function + "(")) << line;
        // Compares the end of the line only. The error text has 15 characters, so a line of 60 is
        // cut at 45; the min keeps the subtraction from wrapping below zero when a line is shorter
        // than that, and the comparison then simply fails.
        EXPECT_EQ(error, line.substr(line.size() - std::min(line.size(), error.size()))) << line;
    }
}

}  // namespace
