// CoInitializeEx/CoUninitialize and InitCommonControlsEx.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(CoInitializeEx, CountsPerThreadAndKeepsTheModel) {
    // The steps share one thread and depend on their order. The count runs 1, 2, stays 2 at the
    // refused model, then 1, 2, 1, 0, and the fresh start takes it to 1 and back to 0.
    static const struct {
        const char* what;
        bool uninitialise;  // CoUninitialize instead of CoInitializeEx
        DWORD model;
        HRESULT expected;
    } kSteps[] = {
        {"first call", false, COINIT_MULTITHREADED, S_OK},
        {"same model again", false, COINIT_MULTITHREADED, S_FALSE},
        {"other model", false, COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE},
        {"undo the second", true, 0, S_OK},
        {"still initialised", false, COINIT_MULTITHREADED, S_FALSE},
        {"undo", true, 0, S_OK},
        {"undo the first", true, 0, S_OK},
        {"a fresh start may pick the other model", false, COINIT_APARTMENTTHREADED, S_OK},
        {"undo it", true, 0, S_OK},
    };
    for (const auto& step : kSteps) {
        // CoUninitialize returns nothing, so the expected value of these rows is not compared.
        // Whether the count was right shows in the next CoInitializeEx: S_FALSE while it is above
        // zero, S_OK from zero.
        if (step.uninitialise)
            CoUninitialize();
        else
            EXPECT_EQ(step.expected, CoInitializeEx(nullptr, step.model)) << step.what;
    }
}

TEST(CoInitializeEx, OtherThreadsHaveTheirOwnCount) {
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    HRESULT other = E_FAIL;
    std::thread([&other] {
        other = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Balances the call on the same thread, as the count belongs to the thread.
        CoUninitialize();
    }).join();
    EXPECT_EQ(S_OK, other);
    CoUninitialize();
}

TEST(CoInitializeEx, ReservedPointerIsRefused) {
    int reserved = 0;
    EXPECT_EQ(E_INVALIDARG, CoInitializeEx(&reserved, COINIT_MULTITHREADED));
    // S_OK and not S_FALSE shows that the refused call was not counted.
    EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    CoUninitialize();
}

TEST(InitCommonControlsEx, OnlyTheRecordsOwnSizeIsAccepted) {
    // The record is two DWORDs, 8 bytes. Sizes 0, 7 and 12 are refused whatever the classes, while
    // an empty class set with the right size is accepted.
    static const struct {
        DWORD size;
        DWORD classes;
        BOOL expected;
    } kCases[] = {
        {8, ICC_DATE_CLASSES, TRUE},
        {8, ICC_WIN95_CLASSES | ICC_COOL_CLASSES, TRUE},
        {8, 0, TRUE},
        {0, ICC_DATE_CLASSES, FALSE},
        {7, ICC_DATE_CLASSES, FALSE},
        {12, ICC_DATE_CLASSES, FALSE},
    };
    for (const auto& c : kCases) {
        INITCOMMONCONTROLSEX icc{c.size, c.classes};
        SetLastError(0xdeadbeef);
        EXPECT_EQ(c.expected, InitCommonControlsEx(&icc)) << c.size;
        if (!c.expected) {
            EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
        }
    }
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(InitCommonControlsEx(nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

}  // namespace
