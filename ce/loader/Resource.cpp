// FindResourceW, LoadResource, LockResource, SizeofResource, and the reader of
// the .res image behind them.
#include "loader/Resource.h"

#include <cstring>

#include "base/Api.h"
#include "loader/Bytes.h"
#include "loader/ExecutableModule.h"

namespace ce::loader {

namespace {

// Turns a .res image into a list of entries once, when the table is made, and afterwards answers
// lookups from that list. Find picks an entry's index, FindResourceW packs it with the table's
// generation into a handle, and LoadResource and SizeofResource unpack that handle against the
// current table. Entries point into the image instead of copying data, so the image has to stay
// alive as long as the table.
const WORD kLangEnglishUs = 0x0409;
// 4 + 4 for the sizes, 4 + 4 for two ordinals and 16 for the tail. String ids need more, which
// Parse checks once it knows where they end.
const size_t kMinHeader = 32;  // sizes, ordinal type, ordinal name, the fixed tail

// Folds ASCII letters only, so names that differ in the case of an accented letter stay different.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c; }

// A type or name field at p, inside [p, end): 0xFFFF then the ordinal, or a
// zero-terminated UTF-16 string. Returns the byte just after it, or null.
const BYTE* ReadId(const BYTE* p, const BYTE* end, ResourceId& id) {
    if (end - p < 2) return nullptr;
    if (Read16(p) == 0xFFFF) {
        if (end - p < 4) return nullptr;
        id = ResourceId::Ordinal(Read16(p + 2));
        return p + 4;
    }
    id.isOrdinal = false;
    id.name.clear();
    // Needs two whole bytes for each unit, so a string with no terminator before `end` gives null
    // instead of running into the data. "AB" takes 6 bytes with its zero, and the result is p + 6.
    for (; end - p >= 2; p += 2) {
        char16_t c = Read16(p);
        if (c == 0) return p + 2;
        id.name += c;
    }
    return nullptr;
}

// The low 10 bits are the primary language: 0x0400 gives 0 and is neutral, 0x0409 gives 9 and is
// not.
bool IsNeutral(WORD language) { return (language & 0x3FF) == 0; }

// Handles name one table entry: the table's generation and the entry's index.
HRSRC EncodeHandle(unsigned generation, int index) {
    // Generation 2 and index 4 give 0x00020005. Adding 1 to the index keeps the handle non-null
    // even when the masked generation is 0.
    uintptr_t v = (uintptr_t(generation & 0x7FFF) << 16) | uintptr_t(index + 1);
    return reinterpret_cast<HRSRC>(v);
}

// The entry a handle names in the current table, or null (stale or bogus).
const ResourceEntry* DecodeHandle(const ModuleResourceView& view, HRSRC handle) {
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    // The generation is masked as in EncodeHandle, or handles would stop matching once it passed
    // 0x7FFF. A low word of 0 stands for no index; At turns away an index past the end.
    if ((v >> 16) != (view.generation & 0x7FFF) || (v & 0xFFFF) == 0) return nullptr;
    return view.table->At(static_cast<int>(v & 0xFFFF) - 1);
}

}  // namespace

ResourceId ResourceId::FromArgument(LPCWSTR id) {
    // Must come first: an ordinal argument is a small number in a pointer's place and cannot be
    // dereferenced. Null becomes ordinal 0.
    if (IS_INTRESOURCE(id)) return Ordinal(static_cast<WORD>(reinterpret_cast<uintptr_t>(id)));
    if (id[0] == u'#') {
        unsigned n = 0;
        const WCHAR* p = id + 1;
        // Stops once n passes 0xFFFF, so n cannot overflow however many digits follow. "#129"
        // gives ordinal 129, while "#", "#12a" and "#70000" fail the test below and are kept as
        // string names.
        for (; *p >= u'0' && *p <= u'9' && n <= 0xFFFF; ++p) n = n * 10 + (*p - u'0');
        if (*p == 0 && p != id + 1 && n <= 0xFFFF) return Ordinal(static_cast<WORD>(n));
    }
    ResourceId r;
    r.isOrdinal = false;
    r.name = id;
    return r;
}

ResourceId ResourceId::Ordinal(WORD n) {
    ResourceId r;
    r.ordinal = n;
    return r;
}

bool ResourceId::Matches(const ResourceId& other) const {
    // An ordinal never equals a string, even one with the same digits.
    if (isOrdinal != other.isOrdinal) return false;
    if (isOrdinal) return ordinal == other.ordinal;
    if (name.size() != other.name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (Upper(name[i]) != Upper(other.name[i])) return false;
    return true;
}

std::string ResourceId::ToString() const {
    if (isOrdinal) return "#" + std::to_string(ordinal);
    std::string s;
    // One '?' for each UTF-16 unit outside ASCII, so a surrogate pair shows as two.
    for (char16_t c : name) s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
}

// When `image` points into `owned`, it stays valid here because moving a vector hands over its
// buffer without relocating the bytes.
ResourceTable::ResourceTable(const BYTE* image, size_t size, std::vector<BYTE> owned)
    : m_image(image), m_size(image ? size : 0), m_owned(std::move(owned)) {
    if (!image) return;
    // Parse may have added entries before it met the damage; clearing them makes the image all or
    // nothing.
    if (!Parse(image, size)) m_entries.clear();
}

bool ResourceTable::Parse(const BYTE* image, size_t size) {
    size_t offset = 0;
    bool first = true;
    while (offset < size) {
        size_t left = size - offset;
        if (left < kMinHeader) return false;
        const BYTE* entry = image + offset;
        DWORD dataSize = Read32(entry);
        DWORD headerSize = Read32(entry + 4);
        // The header is checked against `left` before the data size is, so that `left -
        // headerSize` below cannot wrap around.
        if (headerSize < kMinHeader || headerSize % 4 != 0 || headerSize > left) return false;
        if (dataSize > left - headerSize) return false;
        const BYTE* headerEnd = entry + headerSize;

        ResourceEntry e;
        const BYTE* p = ReadId(entry + 8, headerEnd, e.type);
        if (p) p = ReadId(p, headerEnd, e.name);
        if (!p) return false;
        // The ids end on any even offset and the tail starts on the next multiple of 4. Two
        // ordinals end at 16, so the tail is at 16 and a 32-byte header just holds it; an ordinal
        // type with the name "AB" ends at 18, so the tail is at 20 and the header needs 36 bytes.
        size_t tail = (static_cast<size_t>(p - entry) + 3) & ~size_t(3);
        if (tail + 16 > headerSize) return false;
        e.language = Read16(entry + tail + 6);
        e.data = headerEnd;
        e.size = dataSize;

        // The image begins with the empty entry that marks the 32-bit format.
        bool marker = e.type.isOrdinal && e.type.ordinal == 0 && e.name.isOrdinal && e.name.ordinal == 0 &&
                      dataSize == 0;
        if (first && !marker) return false;
        // An empty marker entry further on is skipped, not treated as damage.
        if (!first && !marker) m_entries.push_back(std::move(e));
        first = false;

        size_t next = headerSize + ((static_cast<size_t>(dataSize) + 3) & ~size_t(3));
        // Data is padded to 4 bytes: a 32-byte header with 5 bytes of data advances by 40. The
        // last entry may lack its padding, so a step to or past the end finishes the loop.
        offset = next >= left ? size : offset + next;
    }
    // An image of 0 bytes never reaches its marker and counts as damaged.
    return !first;
}

int ResourceTable::Find(const ResourceId& type, const ResourceId& name, DWORD* error) const {
    if (m_entries.empty()) {
        *error = ERROR_RESOURCE_DATA_NOT_FOUND;
        return -1;
    }
    bool typeSeen = false, nameSeen = false;
    int neutral = -1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const ResourceEntry& e = m_entries[i];
        if (!e.type.Matches(type)) continue;
        typeSeen = true;
        if (!e.name.Matches(name)) continue;
        nameSeen = true;
        // US English wins wherever it stands, so a neutral match is only remembered and the scan
        // goes on. Among several neutral entries the first is kept.
        if (e.language == kLangEnglishUs) return static_cast<int>(i);
        if (neutral < 0 && IsNeutral(e.language)) neutral = static_cast<int>(i);
    }
    // From here on, the error names the furthest stage reached. A name counts as seen only under
    // the wanted type, so one that exists under another type still gives the name error.
    if (neutral >= 0) return neutral;
    *error = !typeSeen   ? ERROR_RESOURCE_TYPE_NOT_FOUND
             : !nameSeen ? ERROR_RESOURCE_NAME_NOT_FOUND
                         : ERROR_RESOURCE_LANG_NOT_FOUND;
    return -1;
}

bool ResourceTable::ExtentFrom(const void* p, size_t* left) const {
    auto at = reinterpret_cast<uintptr_t>(p);
    auto image = reinterpret_cast<uintptr_t>(m_image);
    // Comparing `at` with `image` first keeps the subtraction from wrapping. The image's own end
    // pointer is accepted.
    if (m_image == nullptr || at < image || at - image > m_size) return false;
    for (const ResourceEntry& e : m_entries) {
        auto begin = reinterpret_cast<uintptr_t>(e.data);
        // With 10 bytes of data at offset 64, a pointer to offset 70 has 4 left and one to 74 has
        // 0. Offset 75 is padding and is measured to the end of the image.
        if (at >= begin && at - begin <= e.size) {
            *left = e.size - (at - begin);
            return true;
        }
    }
    *left = m_size - (at - image);
    return true;
}

const ResourceEntry* ResourceTable::At(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_entries.size()) return nullptr;
    return &m_entries[index];
}

}  // namespace ce::loader

using ce::loader::ResourceId;
using ce::trace::Hex;
using ce::trace::Str;

extern "C" {

HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
    return ce::api::Enter(
        "FindResourceW", HRSRC(nullptr),
        [&](HRSRC& result) -> DWORD {
            if (!ce::loader::IsExecutableModule(hModule)) return ERROR_INVALID_HANDLE;
            // Table and generation come as one copy taken under a lock, so the handle carries the
            // generation of the table that was searched, and the copy keeps that table alive
            // during Find.
            ce::loader::ModuleResourceView view = ce::loader::ModuleResources();
            DWORD error = ERROR_SUCCESS;
            int index =
                view.table->Find(ResourceId::FromArgument(lpType), ResourceId::FromArgument(lpName), &error);
            if (index < 0) return error;
            result = ce::loader::EncodeHandle(view.generation, index);
            return ERROR_SUCCESS;
        },
        CE_ARGS(Hex(hModule), ce::trace::OwnedStr(ResourceId::FromArgument(lpName).ToString()),
                ce::trace::OwnedStr(ResourceId::FromArgument(lpType).ToString())));
}

namespace {

// The entry behind a resource handle of the executable's module, or null
// (ERROR_INVALID_HANDLE to the caller).
const ce::loader::ResourceEntry* EntryOf(HMODULE module, HRSRC handle) {
    if (!ce::loader::IsExecutableModule(module)) return nullptr;
    return ce::loader::DecodeHandle(ce::loader::ModuleResources(), handle);
}

}  // namespace

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
    return ce::api::Enter(
        "LoadResource", HGLOBAL(nullptr),
        [&](HGLOBAL& result) -> DWORD {
            const ce::loader::ResourceEntry* entry = EntryOf(hModule, hResInfo);
            if (!entry) return ERROR_INVALID_HANDLE;
            // The handle is the data's own address in the image; nothing is allocated, and the
            // cast does not make the bytes writable.
            result = const_cast<BYTE*>(entry->data);
            return ERROR_SUCCESS;
        },
        CE_ARGS(Hex(hModule), Hex(hResInfo)));
}

LPVOID WINAPI LockResource(HGLOBAL hResData) {
    return ce::api::Enter(
        "LockResource", LPVOID(nullptr),
        [&](LPVOID& result) -> DWORD {
            if (hResData == nullptr) return ERROR_INVALID_HANDLE;
            // LoadResource's handle is already the address, so it is passed through; only null is
            // refused.
            result = hResData;
            return ERROR_SUCCESS;
        },
        CE_ARGS(Hex(hResData)));
}

DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
    return ce::api::Enter(
        "SizeofResource", DWORD(0),
        [&](DWORD& result) -> DWORD {
            const ce::loader::ResourceEntry* entry = EntryOf(hModule, hResInfo);
            if (!entry) return ERROR_INVALID_HANDLE;
            // A 0-byte resource succeeds with 0, the same value that Enter is given for failure.
            result = entry->size;
            return ERROR_SUCCESS;
        },
        CE_ARGS(Hex(hModule), Hex(hResInfo)));
}

}  // extern "C"
