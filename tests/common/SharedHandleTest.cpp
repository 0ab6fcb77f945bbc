// SharedHandle: which value its close routine gets, how often, and when.
#include "SharedHandle.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Three holders share one value and let go in a chosen order, while a recording routine takes the
// place of the real close. The log must stay empty until the last holder lets go, and then contain
// the value once, or nothing if the holder was made empty.
std::vector<HANDLE> g_closed;

BOOL WINAPI RecordClose(HANDLE handle) {
    g_closed.push_back(handle);
    return TRUE;
}

TEST(SharedHandle, ClosesExactlyTheValueItHoldsOnceAfterTheLastHolder) {
    HANDLE event = CreateEventW(NULL, TRUE, FALSE, NULL);
    ASSERT_NE(static_cast<HANDLE>(NULL), event);
    struct Case {
        const char* what;
        bool made;  // from a value, or empty
        HANDLE value;
        int order[3];  // the holders in the order they let go: 0 the first, 1 and 2 its copies
        bool byReset;  // Reset() rather than destruction
    };
    const Case kCases[] = {
        {"empty holder", false, NULL, {0, 1, 2}, false},
        {"NULL", true, NULL, {0, 1, 2}, false},
        {"INVALID_HANDLE_VALUE", true, INVALID_HANDLE_VALUE, {2, 1, 0}, true},
        {"a handle, first holder first", true, event, {0, 1, 2}, false},
        {"a handle, last copy first", true, event, {2, 1, 0}, false},
        {"a handle, by Reset", true, event, {1, 0, 2}, true},
    };
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.what);
        g_closed.clear();
        std::optional<SharedHandle> holders[3];
        holders[0] = test.made ? SharedHandle(test.value, RecordClose) : SharedHandle();
        holders[1] = *holders[0];
        holders[2].emplace(*holders[1]);
        for (const std::optional<SharedHandle>& holder : holders) EXPECT_EQ(test.value, holder->Get());

        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(g_closed.empty()) << "closed before holder " << test.order[i] << " let go";
            if (test.byReset)
                holders[test.order[i]]->Reset();
            else
                holders[test.order[i]].reset();
        }
        std::vector<HANDLE> expected;
        if (test.made) expected.push_back(test.value);
        EXPECT_EQ(expected, g_closed);
        for (std::optional<SharedHandle>& holder : holders) holder.reset();
        EXPECT_EQ(expected, g_closed) << "closed again";
    }
    EXPECT_TRUE(CloseHandle(event));
}

}  // namespace
