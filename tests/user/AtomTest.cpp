// RegisterWindowMessageW: one id per name, case-blind, from 0xC000.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Registered before main, as a program's namespace-scope constants are.
const UINT kEarly = RegisterWindowMessageW(TEXT("UserTest_Early"));

// Initialisation order across translation units is not fixed, so registering a name must work
// before other namespace-scope objects are constructed. Asking again from the test must find the
// same entry.
TEST(RegisterWindowMessage, WorksDuringStaticInitialisation) {
    EXPECT_GE(kEarly, 0xC000u);
    EXPECT_EQ(kEarly, RegisterWindowMessageW(TEXT("UserTest_Early")));
}

TEST(RegisterWindowMessage, OneIdPerNameWhateverTheCase) {
    UINT id = RegisterWindowMessageW(TEXT("UserTest_Name"));
    ASSERT_GE(id, 0xC000u);
    ASSERT_LE(id, 0xFFFFu);
    EXPECT_EQ(id, RegisterWindowMessageW(TEXT("usertest_name")));
    EXPECT_EQ(id, RegisterWindowMessageW(TEXT("USERTEST_NAME")));
    // One character more and one character less must both count as other names, which rules out
    // matching by prefix.
    EXPECT_NE(id, RegisterWindowMessageW(TEXT("UserTest_Name2")));
    EXPECT_NE(id, RegisterWindowMessageW(TEXT("UserTest_Nam")));
}

TEST(RegisterWindowMessage, BadNamesFail) {
    static const struct {
        const char* what;
        std::u16string name;
        bool null;
    } kCases[] = {
        {"NULL", u"", true},
        {"empty", u"", false},
        {"256 characters", std::u16string(256, u'x'), false},
    };
    for (const auto& c : kCases) {
        // A marker value, so that an error left by an earlier call cannot pass for the expected
        // one.
        SetLastError(0xdeadbeef);
        EXPECT_EQ(0u, RegisterWindowMessageW(c.null ? nullptr : c.name.c_str())) << c.what;
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError()) << c.what;
    }
    // 255 characters is the longest name accepted; the table above has 256 refused.
    EXPECT_NE(0u, RegisterWindowMessageW(std::u16string(255, u'y').c_str()));
}

TEST(RegisterWindowMessage, ThreadsRacingForOneNameGetOneId) {
    constexpr int kThreads = 8;
    std::vector<UINT> ids(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&ids, i] {
            // Fifty rounds over 26 letters make each thread register A to X twice and Y and Z
            // once.
            for (int n = 0; n < 50; ++n) {
                std::u16string name = u"UserTest_Race" + std::u16string(1, char16_t(u'A' + n % 26));
                UINT id = RegisterWindowMessageW(name.c_str());
                // Only the id for the first name is kept. Each thread writes its own element, so
                // the vector needs no lock.
                if (n == 0) ids[i] = id;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(1u, std::set<UINT>(ids.begin(), ids.end()).size());
    // Eight failures would also give a set of one element, so zero is excluded separately.
    EXPECT_NE(0u, ids[0]);
}

}  // namespace
