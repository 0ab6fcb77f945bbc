// The resource table of a module: a compiled .res image (the 32-bit format
// llvm-rc and rc.exe write) read in place. Internal to the CE layer.
//
// The image is checked once, as a whole, when the table is made: every header
// and every resource's data must lie inside it. A damaged image gives a table
// with no entries whose lookups fail with ERROR_RESOURCE_DATA_NOT_FOUND, the
// error of a module without resources; nothing ever reads outside the image.
//
// LoadResource and LockResource give a resource's data in place. A 0-byte
// resource gets a pointer too (non-null, where its data would begin, just past
// its header), through which nothing may be read: SizeofResource gives 0, and a
// dialog template there has no bytes at all.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ce::loader {

// A resource type or name: an ordinal, or a string compared without case.
struct ResourceId {
    bool isOrdinal = true;
    WORD ordinal = 0;
    std::u16string name;

    // From an API argument: MAKEINTRESOURCE(n), "#n" (the ordinal n) or a string.
    static ResourceId FromArgument(LPCWSTR id);
    static ResourceId Ordinal(WORD n);
    bool Matches(const ResourceId& other) const;
    // "#129" or the string, for traces.
    std::string ToString() const;
};

struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    WORD language = 0;
    const BYTE* data = nullptr;
    DWORD size = 0;
};

class ResourceTable {
public:
    // Reads `image`, which must outlive the table (keep it in `owned` to give
    // the table its own copy). A null image is a module without resources.
    ResourceTable(const BYTE* image, size_t size, std::vector<BYTE> owned = {});

    bool Empty() const { return m_entries.empty(); }

    // The entry of that type and name in language 1033, else in a neutral
    // language. -1 with *error set to ERROR_RESOURCE_DATA_NOT_FOUND (no or a
    // damaged image), ..._TYPE_, ..._NAME_ or ..._LANG_NOT_FOUND.
    int Find(const ResourceId& type, const ResourceId& name, DWORD* error) const;
    const ResourceEntry* At(int index) const;
    size_t Count() const { return m_entries.size(); }

    // Whether p points into the image, and then in *left the bytes from p to the
    // end of the resource whose data holds it, else to the end of the image. A
    // resource's data runs from its pointer up to and including its end, so its
    // end pointer has 0 bytes left, and so has a 0-byte resource's pointer; no
    // pointer can name two resources, as each one's header comes before its data.
    bool ExtentFrom(const void* p, size_t* left) const;

private:
    bool Parse(const BYTE* image, size_t size);

    const BYTE* m_image = nullptr;
    size_t m_size = 0;
    std::vector<BYTE> m_owned;
    std::vector<ResourceEntry> m_entries;
};

}  // namespace ce::loader
