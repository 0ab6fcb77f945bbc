// Icon handles, LoadImageW, LoadIconW and DestroyIcon.
#include "user/Icon.h"

#include <mutex>

#include "base/Api.h"
#include "loader/ExecutableModule.h"

namespace ce::user {

namespace {

// Far more than any asked size that makes sense; keeps one request from
// allocating without bound.
const int kMaxAskedSide = 1024;

// A reusable place for one icon. The generation moves on at each destroy, and icon is null while
// the slot is free.
struct Slot {
    unsigned generation = 1;
    std::shared_ptr<const Icon> icon;
};

// The mutex guards the other three fields. slots never shrinks; emptied places go to free and are
// used again, so live is the number of slots not in free.
struct IconTable {
    std::mutex mutex;
    std::vector<Slot> slots;
    std::vector<size_t> free;
    size_t live = 0;
};

IconTable& Table() {
    static IconTable* table = new IconTable;  // outlives exit-time destructors
    return *table;
}

// Value: generation (15 bits) above the slot number plus one (16 bits).
const size_t kMaxSlots = 0xFFFF;

// Checks only the form of a handle: 0x00020003 gives slot 2, generation 2. A zero low half is
// refused because the slot is stored plus one, and any bit from 31 up because the generation has
// 15 bits. Callers must still compare the slot with the table's size and the generation with the
// slot's.
bool Decode(HICON icon, size_t* slot, unsigned* generation) {
    uintptr_t v = reinterpret_cast<uintptr_t>(icon);
    if ((v & 0xFFFF) == 0 || (v >> 31) != 0) return false;
    *slot = (v & 0xFFFF) - 1;
    *generation = static_cast<unsigned>(v >> 16);
    return true;
}

}  // namespace

// Takes the most recently freed slot, or appends one, and returns null once 65535 are in use. The
// generation isn't touched here, because DestroyIconHandle has already advanced it for a reused
// slot.
HICON CreateIconHandle(std::shared_ptr<const Icon> icon) {
    IconTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    size_t slot;
    if (!t.free.empty()) {
        slot = t.free.back();
        t.free.pop_back();
    } else {
        if (t.slots.size() >= kMaxSlots) return nullptr;
        slot = t.slots.size();
        t.slots.emplace_back();
    }
    t.slots[slot].icon = std::move(icon);
    ++t.live;
    // The first slot's first handle is 0x00010001.
    uintptr_t v = (uintptr_t(t.slots[slot].generation) << 16) | uintptr_t(slot + 1);
    return reinterpret_cast<HICON>(v);
}

std::shared_ptr<const Icon> LookupIcon(HICON icon) {
    size_t slot;
    unsigned generation;
    if (!Decode(icon, &slot, &generation)) return nullptr;
    IconTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // A free slot already carries its next generation, so a value that happens to match it gets
    // the slot's null icon.
    if (slot >= t.slots.size() || t.slots[slot].generation != generation) return nullptr;
    return t.slots[slot].icon;
}

bool DestroyIconHandle(HICON icon) {
    size_t slot;
    unsigned generation;
    if (!Decode(icon, &slot, &generation)) return false;
    // Locals are destroyed in reverse order, so this must stay declared before the lock for the
    // pixels to be freed after the mutex is released.
    std::shared_ptr<const Icon> gone;  // released outside the lock
    IconTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The test for a null icon keeps a free slot from being pushed onto the free list a second
    // time, which would give two icons the same handle.
    if (slot >= t.slots.size() || t.slots[slot].generation != generation || !t.slots[slot].icon) return false;
    gone = std::move(t.slots[slot].icon);
    // Cycles through 1 to 0x7FFF: 1 becomes 2, and 0x7FFF becomes 1, so the value stays within 15
    // bits and is never 0.
    t.slots[slot].generation = t.slots[slot].generation % 0x7FFF + 1;
    t.free.push_back(slot);
    --t.live;
    return true;
}

size_t LiveIconCount() {
    IconTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.live;
}

namespace {

using loader::IsExecutableModule;
using loader::ResourceEntry;
using loader::ResourceId;

// LoadImageW's work for IMAGE_ICON; null with *error on failure.
HICON LoadIconResource(HINSTANCE instance, LPCWSTR name, int cx, int cy, UINT flags, DWORD* error) {
    // The steps depend on each other: the group directory gives the sizes, the size asked for
    // picks an entry, the entry's id finds the image, and only the scaled result gets a handle.
    // Nothing needs undoing when a step fails, as the handle is made last.
    if (!IsExecutableModule(instance)) {
        *error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    // Zero passes here, since it asks for a default that is filled in once the group has been
    // read.
    if (cx < 0 || cy < 0 || cx > kMaxAskedSide || cy > kMaxAskedSide) {
        *error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    loader::ModuleResourceView view = loader::ModuleResources();
    int groupIndex =
        view.table->Find(ResourceId::FromArgument(RT_GROUP_ICON), ResourceId::FromArgument(name), error);
    if (groupIndex < 0) return nullptr;
    const ResourceEntry* group = view.table->At(groupIndex);
    std::vector<IconGroupEntry> entries;
    if (!ReadIconGroup(group->data, group->size, entries)) {
        *error = ERROR_INVALID_DATA;
        return nullptr;
    }
    // Each side is filled in separately, from the system metric or the group's first entry.
    // entries[0] exists because ReadIconGroup refuses an empty group.
    if (cx == 0) cx = (flags & LR_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : entries[0].width;
    if (cy == 0) cy = (flags & LR_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : entries[0].height;
    if (cx <= 0 || cy <= 0) {
        *error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    const IconGroupEntry& chosen = entries[ChooseIconEntry(entries, cx, cy)];
    int imageIndex =
        view.table->Find(ResourceId::FromArgument(RT_ICON), ResourceId::Ordinal(chosen.id), error);
    if (imageIndex < 0) return nullptr;
    const ResourceEntry* image = view.table->At(imageIndex);
    Icon icon;
    // The entry was chosen by the directory's size, so an image that turns out to have another
    // size counts as damaged.
    if (!DecodeIconImage(image->data, image->size, icon) || icon.width != chosen.width ||
        icon.height != chosen.height) {
        *error = ERROR_INVALID_DATA;
        return nullptr;
    }
    // The icon is stored already scaled, so LookupIcon returns the size that was asked for, not
    // the resource's. A null handle here means the table is full.
    HICON handle = CreateIconHandle(std::make_shared<const Icon>(ScaleIcon(icon, cx, cy)));
    if (!handle) *error = ERROR_NOT_ENOUGH_MEMORY;
    return handle;
}

}  // namespace

}  // namespace ce::user

using ce::trace::Dec;
using ce::trace::Hex;
using ce::trace::Str;

extern "C" {

HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad) {
    return ce::api::Enter(
        "LoadImageW", HANDLE(nullptr),
        [&](HANDLE& result) -> DWORD {
            // Only icons from module resources are handled; other types and files are refused
            // before the name is looked up.
            if (type != IMAGE_ICON || (fuLoad & LR_LOADFROMFILE)) return ERROR_NOT_SUPPORTED;
            DWORD error = ERROR_SUCCESS;
            result = ce::user::LoadIconResource(hInst, name, cx, cy, fuLoad, &error);
            return result ? ERROR_SUCCESS : error;
        },
        CE_ARGS(Hex(hInst), ce::trace::OwnedStr(ce::loader::ResourceId::FromArgument(name).ToString()),
                Dec(type), Dec(cx), Dec(cy), Hex(fuLoad)));
}

HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
    return ce::api::Enter(
        "LoadIconW", HICON(nullptr),
        [&](HICON& result) -> DWORD {
            DWORD error = ERROR_SUCCESS;
            // Zero sides with LR_DEFAULTSIZE resolve to the system's icon metrics. Every
            // successful call makes a new handle, even for the same name.
            result = ce::user::LoadIconResource(hInstance, lpIconName, 0, 0, LR_DEFAULTSIZE, &error);
            return result ? ERROR_SUCCESS : error;
        },
        CE_ARGS(Hex(hInstance),
                ce::trace::OwnedStr(ce::loader::ResourceId::FromArgument(lpIconName).ToString())));
}

BOOL WINAPI DestroyIcon(HICON hIcon) {
    return ce::api::Enter(
        "DestroyIcon", FALSE,
        [&](BOOL& result) -> DWORD {
            // Succeeds once per handle; a second call finds the generation moved on and reports
            // ERROR_INVALID_HANDLE.
            if (!ce::user::DestroyIconHandle(hIcon)) return ERROR_INVALID_HANDLE;
            result = TRUE;
            return ERROR_SUCCESS;
        },
        CE_ARGS(Hex(hIcon)));
}

}  // extern "C"
