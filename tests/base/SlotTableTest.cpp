// The slot table behind HANDLE and HWND values, at bit widths small enough to run
// every slot through every generation: no value is ever issued twice, a removed
// value never resolves again, a live one always does, and a slot whose generation
// would wrap is retired, so the table ends full of retired slots.
#include "base/SlotTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

struct Outcome {
    std::size_t issued = 0;    // values handed out before the table refused
    std::size_t expected = 0;  // usable slots x generations
    std::string fault;         // the first broken promise, or empty
};

// Churns the table: one long-lived item, then insert/remove until Insert refuses.
template <unsigned SlotBits, unsigned GenerationBits, uint32_t FirstSlot, std::size_t ReuseAfter>
Outcome Churn() {
    using Table = ce::SlotTable<int, SlotBits, GenerationBits, FirstSlot, ReuseAfter>;
    Table table;
    Outcome out;
    const std::size_t slots = Table::kSlots - FirstSlot;
    out.expected = slots * Table::kMaxGeneration;
    auto fail = [&](const std::string& why) {
        if (out.fault.empty()) out.fault = why;
    };
    std::optional<uint32_t> kept = table.Insert(-1);
    if (!kept) return fail("no room for the first item"), out;
    ++out.issued;
    std::set<uint32_t> seen{*kept};
    std::vector<uint32_t> stale;
    for (std::size_t i = 0; i <= out.expected + Table::kSlots; ++i) {  // past the limit
        std::optional<uint32_t> value = table.Insert(int(i));
        if (!value) break;
        ++out.issued;
        if (*value == 0) fail("a zero value");
        if (!seen.insert(*value).second) fail("value " + std::to_string(*value) + " issued twice");
        if (table.Find(*value) == nullptr || *table.Find(*value) != int(i))
            fail("a new value does not resolve");
        if (!table.Remove(*value)) fail("a live value does not remove");
        stale.push_back(*value);
        for (uint32_t old : stale)
            if (table.Find(old) != nullptr || table.Remove(old))
                fail("stale value " + std::to_string(old) + " resolves");
        if (table.Find(*kept) == nullptr || *table.Find(*kept) != -1) fail("the kept item is lost");
    }
    if (table.LiveCount() != 1) fail("live count " + std::to_string(table.LiveCount()));
    // The kept item's slot has generations left: removing it frees it once more.
    table.Remove(*kept);
    for (std::size_t n = 0; n <= out.expected; ++n) {
        std::optional<uint32_t> value = table.Insert(0);
        if (!value) break;
        ++out.issued;
        if (!seen.insert(*value).second) fail("value issued twice after the kept item went");
        table.Remove(*value);
    }
    return out;
}

TEST(SlotTable, EverySlotRunsThroughItsGenerationsAndIsRetired) {
    struct Case {
        const char* name;
        Outcome (*churn)();
    } const cases[] = {
        {"2 slots, 3 generations", Churn<1, 2, 0, 0>},
        {"1 slot from 1, 7 generations", Churn<1, 3, 1, 0>},
        {"4 slots, 1 generation", Churn<2, 1, 0, 0>},
        {"3 slots from 1, 3 generations, reuse after 1", Churn<2, 2, 1, 1>},
        {"8 slots, 7 generations, reuse after 4", Churn<3, 3, 0, 4>},
    };
    for (const Case& c : cases) {
        Outcome out = c.churn();
        EXPECT_EQ("", out.fault) << c.name;
        EXPECT_EQ(out.expected, out.issued) << c.name;
    }
}

TEST(SlotTable, AFreedSlotWaitsUntilEnoughOthersAreFree) {
    ce::SlotTable<int, 3, 3, 0, 2> table;  // reuse only once more than 2 wait
    std::vector<uint32_t> values;
    for (int i = 0; i < 3; ++i) values.push_back(*table.Insert(i));
    table.Remove(values[0]);
    table.Remove(values[1]);
    uint32_t grown = *table.Insert(3);
    EXPECT_EQ(3u, grown & 7) << "two free slots wait: the table grows";
    table.Remove(values[2]);
    uint32_t reused = *table.Insert(4);
    EXPECT_EQ(values[0] & 7, reused & 7) << "three wait: the oldest is reused";
    EXPECT_NE(values[0], reused);
}

}  // namespace
