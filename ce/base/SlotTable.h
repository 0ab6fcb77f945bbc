// A table of slots whose values carry the slot and a generation, as HANDLE and HWND
// values do. Not thread-safe: its owner locks it. Internal.
//
// A value is (generation << SlotBits | slot), non-zero: generations start at 1.
// Removing an item grows its slot's generation, so the removed value no longer
// resolves; a slot whose generation would wrap is retired for good instead, so a
// stale value can never reach an item added later. Free slots are reused oldest
// first, and only once more than `ReuseAfter` of them wait (0: at once), while the
// table can still grow: a value is then reused as late as possible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace ce {

template <class T, unsigned SlotBits, unsigned GenerationBits, uint32_t FirstSlot = 0,
          std::size_t ReuseAfter = 0>
class SlotTable {
    static_assert(SlotBits + GenerationBits <= 32, "a value fits in 32 bits");

public:
    static constexpr uint32_t kSlotMask = (uint32_t(1) << SlotBits) - 1;
    static constexpr uint32_t kMaxGeneration = uint32_t((uint64_t(1) << GenerationBits) - 1);
    static constexpr std::size_t kSlots = std::size_t(kSlotMask) + 1;

    // The new item's value, or nothing when every slot is taken or retired; `item` is
    // moved from only when it is taken, so a refused one goes with its caller (its
    // destructor then runs outside the owner's lock, if the caller's item lives there).
    std::optional<uint32_t> Insert(T&& item) {
        uint32_t slot;
        if (m_free.size() > ReuseAfter || (!m_free.empty() && m_slots.size() >= kSlots)) {
            slot = m_free.front();
            m_free.pop_front();
        } else if (m_slots.size() < kSlots) {
            if (m_slots.empty()) m_slots.resize(FirstSlot);  // slots below FirstSlot are never used
            slot = static_cast<uint32_t>(m_slots.size());
            m_slots.emplace_back();
        } else {
            return std::nullopt;
        }
        Slot& entry = m_slots[slot];
        entry.item = std::move(item);
        ++m_live;
        return (entry.generation << SlotBits) | slot;
    }
    std::optional<uint32_t> Insert(const T& item) {
        T copy = item;
        return Insert(std::move(copy));
    }

    // The item of a live value, or null.
    T* Find(uint32_t value) {
        Slot* entry = Entry(value);
        return entry ? &*entry->item : nullptr;
    }
    const T* Find(uint32_t value) const { return const_cast<SlotTable*>(this)->Find(value); }

    // Takes the item of a live value out; its value (and slot, on a wrap) is done.
    std::optional<T> Remove(uint32_t value) {
        Slot* entry = Entry(value);
        if (!entry) return std::nullopt;
        std::optional<T> item = std::move(entry->item);
        entry->item.reset();
        --m_live;
        if (entry->generation < kMaxGeneration) {
            ++entry->generation;
            m_free.push_back(value & kSlotMask);
        }
        return item;
    }

    std::size_t LiveCount() const { return m_live; }

    // Calls fn(value, item) for every live item, in slot order.
    template <class Fn>
    void ForEach(Fn&& fn) {
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].item) fn((m_slots[i].generation << SlotBits) | uint32_t(i), *m_slots[i].item);
    }

private:
    struct Slot {
        uint32_t generation = 1;
        std::optional<T> item;
    };

    Slot* Entry(uint32_t value) {
        const uint32_t slot = value & kSlotMask;
        const uint64_t generation = uint64_t(value) >> SlotBits;
        if (slot < FirstSlot || slot >= m_slots.size()) return nullptr;
        Slot& entry = m_slots[slot];
        if (!entry.item || entry.generation != generation) return nullptr;
        return &entry;
    }

    std::vector<Slot> m_slots;
    std::deque<uint32_t> m_free;  // free slots, oldest first
    std::size_t m_live = 0;
};

}  // namespace ce
