// The emulator as a C++ test reads it, written from a list whose words a split on spaces or
// on a separator would break (tests/support/CMakeLists.txt).
#include "Emulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

TEST(Emulator, EveryWordArrivesWhole) {
    EXPECT_TRUE(support::HasEmulator());
    EXPECT_THAT(support::EmulatorWords(), testing::ElementsAre("/opt/an emulator/qemu-arm", "-L",
                                                               "/sys root/with \"quotes\"", "back\\slash"));
}
