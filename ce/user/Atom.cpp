// The atom table of registered window messages and window classes.
#include "base/Api.h"
#include "user/WindowManager.h"

#include <mutex>
#include <string>
#include <vector>

namespace ce::user {
namespace {

// Gives each distinct name, ignoring case, one atom from 0xC000 upward. AddAtom folds the name,
// then searches and, if needed, appends under one lock, so two threads adding the same name get
// the same atom. FindAtom does the same lookup without adding. Entries are not removed or
// reordered, because an atom is its name's index in the vector. RegisterWindowMessageW passes its
// string to AddAtom.
constexpr ATOM kFirstAtom = 0xC000;
// 0x4000 entries, so the last atom is 0xFFFF and the cast to ATOM cannot wrap to 0, the not-found
// value.
constexpr size_t kMaxAtoms = 0x10000 - kFirstAtom;
constexpr size_t kMaxNameLength = 255;

struct AtomTable {
    std::mutex mutex;
    std::vector<std::u16string> folded;  // index = atom - kFirstAtom
};

AtomTable& TheAtoms() {
    static AtomTable* table = new AtomTable;  // used during static initialisation
    return *table;
}

char16_t Fold(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    // Latin-1 letters: 0xE9 becomes 0xC9. 0xF7 is the division sign, not a letter, so it stays.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    return c;
}

std::u16string Folded(const std::u16string& name) {
    std::u16string out = name;
    for (auto& c : out) c = Fold(c);
    return out;
}

ATOM FindLocked(AtomTable& table, const std::u16string& folded) {
    for (size_t i = 0; i < table.folded.size(); ++i)
        if (table.folded[i] == folded) return static_cast<ATOM>(kFirstAtom + i);
    return 0;
}

}  // namespace

DWORD AddAtom(const std::u16string& name, ATOM* atom) {
    if (name.empty() || name.size() > kMaxNameLength) return ERROR_INVALID_PARAMETER;
    AtomTable& table = TheAtoms();
    std::u16string folded = Folded(name);
    std::lock_guard<std::mutex> lock(table.mutex);
    if ((*atom = FindLocked(table, folded)) != 0) return ERROR_SUCCESS;
    // Checked after the lookup, so known names still resolve in a full table.
    if (table.folded.size() >= kMaxAtoms) return ERROR_NOT_ENOUGH_MEMORY;
    table.folded.push_back(std::move(folded));
    *atom = static_cast<ATOM>(kFirstAtom + table.folded.size() - 1);
    return ERROR_SUCCESS;
}

ATOM FindAtom(const std::u16string& name) {
    AtomTable& table = TheAtoms();
    std::u16string folded = Folded(name);
    std::lock_guard<std::mutex> lock(table.mutex);
    return FindLocked(table, folded);
}

}  // namespace ce::user

extern "C" UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString) {
    return ce::api::Enter(
        "RegisterWindowMessageW", UINT(0),
        [&](UINT& id) -> DWORD {
            // Must come first: building a u16string from null is undefined.
            if (lpString == nullptr) return ERROR_INVALID_PARAMETER;
            ATOM atom = 0;
            DWORD error = ce::user::AddAtom(lpString, &atom);
            id = atom;
            return error;
        },
        CE_ARGS(ce::trace::Str(lpString)));
}
