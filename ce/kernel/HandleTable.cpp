/*
 * Maps handle values to shared kernel objects through one process-wide slot table behind a single
 * mutex. Insert shifts the slot table's value to make a handle, and Get and Remove undo the shift
 * before they look for the slot. Get copies the shared pointer while the lock is held, so its
 * caller's object outlives a concurrent close.
 */
#include "kernel/HandleTable.h"

#include "base/SlotTable.h"

#include <mutex>
#include <optional>
#include <utility>

namespace ce {
namespace {

constexpr unsigned kSlotShift = 2;
using Slots = SlotTable<std::shared_ptr<Object>, 20, 32 - 20 - kSlotShift>;

HANDLE ToHandle(uint32_t value) { return reinterpret_cast<HANDLE>(uintptr_t(value) << kSlotShift); }

// The table value of a handle, or nothing for a value no handle can have.
std::optional<uint32_t> ToValue(HANDLE handle) {
    // 0x400000 gives 0x100000, which is generation 1, slot 0. The pseudo-handle 0x42 is refused
    // because its low two bits are not zero.
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if ((uint64_t(value) >> 32) != 0 || (value & ((1u << kSlotShift) - 1)) != 0) return std::nullopt;
    return static_cast<uint32_t>(value >> kSlotShift);
}

}  // namespace

struct HandleTable::Impl {
    mutable std::mutex lock;
    Slots slots;

    std::shared_ptr<Object>* Find(HANDLE handle) {
        std::optional<uint32_t> value = ToValue(handle);
        return value ? slots.Find(*value) : nullptr;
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
    std::optional<uint32_t> value = s.slots.Insert(std::move(object));
    return value ? ToHandle(*value) : nullptr;
}

std::shared_ptr<Object> HandleTable::Get(HANDLE handle) const {
    Impl& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<Object>* object = s.Find(handle);
    return object ? *object : nullptr;
}

// The type test and the removal share one lock hold, and a mismatch leaves the handle open. The
// reference goes out to the caller, so OnHandleClosed and the object's destructor can take the
// dispatcher lock without the table lock held.
std::shared_ptr<Object> HandleTable::Remove(HANDLE handle, const ObjectType* type) {
    Impl& s = State();
    std::optional<std::shared_ptr<Object>> object;
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<Object>* found = s.Find(handle);
    if (!found || (type && (*found)->Type() != *type)) return nullptr;
    object = s.slots.Remove(*ToValue(handle));
    return object ? std::move(*object) : nullptr;
}

std::size_t HandleTable::LiveCount() const {
    Impl& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.slots.LiveCount();
}

}  // namespace ce
