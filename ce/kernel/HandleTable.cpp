#include "kernel/HandleTable.h"

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace ce {
namespace {

constexpr unsigned kSlotShift = 2;
constexpr unsigned kSlotBits = 20;
constexpr unsigned kGenerationShift = kSlotShift + kSlotBits;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kGenerationMax = (1u << (32 - kGenerationShift)) - 1;
constexpr std::size_t kMaxSlots = std::size_t(1) << kSlotBits;

struct Slot {
    std::shared_ptr<Object> object;
    uint32_t generation = 1;
};

}  // namespace

struct HandleTable::Impl {
    mutable std::mutex lock;
    std::vector<Slot> slots;
    std::deque<uint32_t> free;  // closed slots, oldest first
    std::size_t live = 0;

    // The slot of an open handle, or null.
    Slot* Find(HANDLE handle) {
        uintptr_t value = reinterpret_cast<uintptr_t>(handle);
        if ((uint64_t(value) >> 32) != 0 || (value & ((1u << kSlotShift) - 1)) != 0) return nullptr;
        uint32_t index = (static_cast<uint32_t>(value) >> kSlotShift) & kSlotMask;
        uint32_t generation = static_cast<uint32_t>(value) >> kGenerationShift;
        if (index >= slots.size()) return nullptr;
        Slot& slot = slots[index];
        if (!slot.object || slot.generation != generation) return nullptr;
        return &slot;
    }
};

HandleTable& HandleTable::Instance() {
    static HandleTable* table = new HandleTable;
    return *table;
}

HandleTable::Impl& HandleTable::State() const {
    static Impl* impl = new Impl;
    return *impl;
}

HANDLE HandleTable::Insert(std::shared_ptr<Object> object) {
    Impl& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    uint32_t index;
    if (!s.free.empty()) {
        index = s.free.front();
        s.free.pop_front();
    } else if (s.slots.size() < kMaxSlots) {
        index = static_cast<uint32_t>(s.slots.size());
        s.slots.emplace_back();
    } else {
        return nullptr;
    }
    Slot& slot = s.slots[index];
    slot.object = std::move(object);
    ++s.live;
    uintptr_t value = (uintptr_t(slot.generation) << kGenerationShift) | (uintptr_t(index) << kSlotShift);
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Object> HandleTable::Get(HANDLE handle) const {
    Impl& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Slot* slot = s.Find(handle);
    return slot ? slot->object : nullptr;
}

std::shared_ptr<Object> HandleTable::Remove(HANDLE handle, const ObjectType* type) {
    Impl& s = State();
    std::shared_ptr<Object> object;
    std::lock_guard<std::mutex> guard(s.lock);
    Slot* slot = s.Find(handle);
    if (!slot || (type && slot->object->Type() != *type)) return nullptr;
    object = std::move(slot->object);
    slot->object.reset();
    --s.live;
    if (slot->generation < kGenerationMax) {
        ++slot->generation;
        s.free.push_back(static_cast<uint32_t>(slot - s.slots.data()));
    }
    return object;
}

std::size_t HandleTable::LiveCount() const {
    Impl& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.live;
}

}  // namespace ce
