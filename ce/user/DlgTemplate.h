// Binary dialog templates, standard (DLGTEMPLATE) and extended (DLGTEMPLATEEX).
// Internal to the CE layer.
//
// How long a template is: the API passes only its address. A template inside a
// block registered here (tests register the templates they build) or inside one
// of the module's resources is parsed within that block; any other template
// within at most kUnregisteredTemplateLimit bytes, which keeps a damaged
// template from running away but cannot tell where its memory ends.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ce::user {

constexpr size_t kUnregisteredTemplateLimit = 64 * 1024;

// Registers [begin, begin + size) as one block of data; registering the same
// begin again replaces its size. Thread-safe.
void RegisterDataExtent(const void* begin, size_t size);
void UnregisterDataExtent(const void* begin);
// Whether a registered block holds p (its end included), and then the bytes from
// p to that end. A pointer at one block's end that begins another is the other's.
bool DataExtentFrom(const void* p, size_t* left);

// A name or an ordinal (sz_Or_Ord): an ordinal when `ordinal` is non-zero.
struct NameOrOrdinal {
    WORD ordinal = 0;
    std::u16string name;
    bool Empty() const { return ordinal == 0 && name.empty(); }
};

struct DialogItemTemplate {
    DWORD helpId = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    NameOrOrdinal windowClass;
    NameOrOrdinal title;
    const BYTE* data = nullptr;  // creation data inside the template, or null
    WORD dataSize = 0;
};

struct DialogTemplate {
    bool extended = false;
    DWORD helpId = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal windowClass;
    std::u16string caption;
    bool hasFont = false;
    WORD pointSize = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    std::u16string typeface;
    std::vector<DialogItemTemplate> items;
};

// Parses the template in [data, data + size). False when it is malformed:
// truncated anywhere (header, strings, font, an item, creation data), or an
// extended template with a version other than 1.
bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate* out);

}  // namespace ce::user
