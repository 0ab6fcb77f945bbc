#include "kernel/HandleTable.h"

#include <optional>
#include <utility>

namespace ce {

HANDLE HandleTable::ToHandle(uint32_t value) {
    return reinterpret_cast<HANDLE>(uintptr_t(value) << kSlotShift);
}

// The table value of a handle, or nothing for a value no handle can have.
std::optional<uint32_t> HandleTable::ToValue(HANDLE handle) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if ((uint64_t(value) >> 32) != 0 || (value & ((1u << kSlotShift) - 1)) != 0) return std::nullopt;
    return static_cast<uint32_t>(value >> kSlotShift);
}

std::shared_ptr<Object>* HandleTable::Find(Slots& slots, HANDLE handle) {
    std::optional<uint32_t> value = ToValue(handle);
    return value ? slots.Find(*value) : nullptr;
}

HandleTable& HandleTable::Instance() {
    static HandleTable* table = new HandleTable;
    return *table;
}

// A refused object stays in `object`, so its destructor (which may call a driver)
// runs after the table's lock is let go.
HANDLE HandleTable::Insert(std::shared_ptr<Object> object) {
    std::optional<uint32_t> value =
        m_slots.With([&](Slots& slots) { return slots.Insert(std::move(object)); });
    return value ? ToHandle(*value) : nullptr;
}

std::shared_ptr<Object> HandleTable::Get(HANDLE handle) const {
    return m_slots.With([&](Slots& slots) -> std::shared_ptr<Object> {
        std::shared_ptr<Object>* object = Find(slots, handle);
        return object ? *object : nullptr;
    });
}

// The removed object leaves the lock in the returned pointer; its last reference,
// and so its destructor, goes with the caller, outside the table's lock.
std::shared_ptr<Object> HandleTable::Remove(HANDLE handle, const ObjectType* type) {
    return m_slots.With([&](Slots& slots) -> std::shared_ptr<Object> {
        std::shared_ptr<Object>* found = Find(slots, handle);
        if (!found || (type && (*found)->Type() != *type)) return nullptr;
        std::optional<std::shared_ptr<Object>> object = slots.Remove(*ToValue(handle));
        return object ? std::move(*object) : nullptr;
    });
}

std::size_t HandleTable::LiveCount() const {
    return m_slots.With([](Slots& slots) { return slots.LiveCount(); });
}

}  // namespace ce
