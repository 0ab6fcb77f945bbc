// The one handle table of the kernel. Internal to the CE layer.
//
// A handle value is (generation << 22 | slot << 2): a multiple of four, at least
// 0x400000 (so never NULL, INVALID_HANDLE_VALUE or a small pseudo-handle such as
// GetCurrentProcess()'s 0x42), and always within 32 bits, so a value stored in a
// 32-bit record word comes back intact on every target. A slot's generation
// grows on every close; closed slots are reused oldest first, and a slot whose
// generation would wrap is retired for good, so a stale value can never reach an
// object made later (base/SlotTable.h). Lookups check the object's type before
// anything else.
#pragma once

#include "base/Locked.h"
#include "base/SlotTable.h"
#include "kernel/Object.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace ce {

// GetCurrentProcess()'s value, as CE defines it (SYS_HANDLE_BASE + SH_CURPROC).
inline HANDLE CurrentProcessPseudoHandle() { return reinterpret_cast<HANDLE>(0x42); }

class HandleTable {
public:
    static HandleTable& Instance();  // never destroyed

    // Returns the new handle, or NULL when the table is full.
    HANDLE Insert(std::shared_ptr<Object> object);
    // The object behind an open handle, or null (stale, closed, NULL, foreign value).
    std::shared_ptr<Object> Get(HANDLE handle) const;
    // Runs fn(slots) under the table's lock, slots[i] being the table's own pointer to
    // the object of handles[i] (null where there is none), and returns what fn
    // returns. While fn runs no object can leave the table, so it may use them without
    // a reference of its own, and copy a slot for one that outlasts the call. fn must
    // not block or let an object's last reference go; the only locks it may take are
    // the dispatcher lock and leaves (the fault hook's, where a test armed a fault).
    // At most MAXIMUM_WAIT_OBJECTS handles.
    template <class Fn>
    decltype(auto) WithObjects(const HANDLE* handles, std::size_t count, Fn&& fn) const {
        assert(count <= MAXIMUM_WAIT_OBJECTS);
        return m_slots.With([&](Slots& slots) -> decltype(auto) {
            const std::shared_ptr<Object>* found[MAXIMUM_WAIT_OBJECTS];
            for (std::size_t i = 0; i < count; ++i) found[i] = Find(slots, handles[i]);
            return std::forward<Fn>(fn)(static_cast<const std::shared_ptr<Object>* const*>(found));
        });
    }
    // Closes the handle if it is open and (when `type` is given) of that type;
    // returns the object, whose OnHandleClosed the caller runs, or null.
    std::shared_ptr<Object> Remove(HANDLE handle, const ObjectType* type = nullptr);
    std::size_t LiveCount() const;

    // The object behind an open handle if it is a T (the type T::kType names), or null.
    template <class T>
    std::shared_ptr<T> GetAs(HANDLE handle) const {
        std::shared_ptr<Object> object = Get(handle);
        if (!As<T>(object.get())) return nullptr;
        return std::static_pointer_cast<T>(object);
    }
    // `object` if it is a T, or null (null too).
    template <class T>
    static T* As(Object* object) {
        return object && object->Type() == T::kType ? static_cast<T*>(object) : nullptr;
    }

private:
    static constexpr unsigned kSlotShift = 2;  // handle values are multiples of four
    using Slots = SlotTable<std::shared_ptr<Object>, 20, 32 - 20 - kSlotShift>;

    HandleTable() = default;
    static HANDLE ToHandle(uint32_t value);
    static std::optional<uint32_t> ToValue(HANDLE handle);
    static std::shared_ptr<Object>* Find(Slots& slots, HANDLE handle);

    mutable Locked<Slots> m_slots;
};

// Looks up a handle of T's type; null (ERROR_INVALID_HANDLE to the caller) for any
// other value.
template <class T>
std::shared_ptr<T> LookUp(HANDLE handle) {
    return HandleTable::Instance().GetAs<T>(handle);
}

}  // namespace ce
