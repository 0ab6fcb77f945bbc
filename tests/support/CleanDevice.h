// The clean-device fixture the areas' tests share.
#pragma once

#include "testing/CeTest.h"
#include "testing/SimControl.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace support {

// A test on a clean sim device: the built-in profile, nothing forced, an empty call
// log and no armed fault. It ends with as many live kernel handles as it began.
// A derived fixture that overrides SetUp/TearDown calls these first/last.
class CleanDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ce::sim::Reset();
        ce::test::ClearFaults();
        m_handlesAtStart = ce::test::LiveHandleCount();
    }
    void TearDown() override {
        ce::test::ClearFaults();
        EXPECT_EQ(m_handlesAtStart, ce::test::LiveHandleCount()) << "every handle the test opened is closed";
        ce::sim::Reset();
    }
    std::size_t m_handlesAtStart = 0;
};

}  // namespace support
