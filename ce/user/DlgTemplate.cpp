/*
 * Parses dialog templates and keeps the table of data blocks that tells how far a template may
 * run. ParseDialogTemplate lays a Reader over the caller's bytes, takes the header and then hands
 * the same Reader to ReadItem for each control. A failed read makes the Reader fail for good and
 * yields zeros, so a run of fields is read first and Ok is checked once at its end. The extent
 * functions share one table under its mutex and are independent of the parser.
 */
#include "user/DlgTemplate.h"

#include <cstring>
#include <map>
#include <mutex>

namespace ce::user {
namespace {

struct ExtentTable {
    std::mutex mutex;
    std::map<uintptr_t, size_t> blocks;  // begin -> size
};

ExtentTable& TheExtents() {
    // Never deleted, so the table can still be used while static objects are destroyed at exit.
    static ExtentTable* table = new ExtentTable;
    return *table;
}

// Reads little-endian fields from a bounded block; every read checks the bound
// and, once one has failed, all later ones fail too.
class Reader {
public:
    Reader(const BYTE* data, size_t size) : m_data(data), m_size(size) {}

    bool Ok() const { return m_ok; }
    size_t Offset() const { return m_offset; }
    const BYTE* Here() const { return m_data + m_offset; }

    bool Skip(size_t count) {
        // m_offset never exceeds m_size, so the subtraction cannot wrap; testing m_offset + count
        // instead could overflow.
        if (!m_ok || count > m_size - m_offset) return m_ok = false;
        m_offset += count;
        return true;
    }
    void AlignDword() {
        // Padding counts from the start of the template, not from its address: offset 18 gives 2,
        // offset 20 gives 0.
        size_t pad = (4 - m_offset % 4) % 4;
        if (pad != 0) Skip(pad);
    }
    WORD Word() {
        WORD value = 0;
        if (Take(&value, sizeof value)) return value;
        return 0;
    }
    DWORD Dword() {
        DWORD value = 0;
        if (Take(&value, sizeof value)) return value;
        return 0;
    }
    short Short() { return static_cast<short>(Word()); }
    BYTE Byte() {
        BYTE value = 0;
        Take(&value, 1);
        return value;
    }
    std::u16string String() {
        std::u16string out;
        // Ends even without a terminator, because Word fails at the end of the block and clears
        // m_ok.
        for (;;) {
            WORD c = Word();
            if (!m_ok || c == 0) return out;
            out += static_cast<char16_t>(c);
        }
    }
    NameOrOrdinal NameOrOrd() {
        NameOrOrdinal out;
        // The first word decides the form: 0 is empty, 0xFFFF announces an ordinal in the next
        // word, and any other value is already the first character of the name.
        WORD first = Word();
        if (!m_ok || first == 0) return out;
        if (first == 0xFFFF) {
            out.ordinal = Word();
            if (out.ordinal == 0) m_ok = false;  // an ordinal of 0 cannot name anything
            return out;
        }
        out.name += static_cast<char16_t>(first);
        out.name += String();
        return out;
    }

private:
    bool Take(void* out, size_t count) {
        if (!m_ok || count > m_size - m_offset) return m_ok = false;
        std::memcpy(out, m_data + m_offset, count);
        m_offset += count;
        return true;
    }

    const BYTE* m_data;
    size_t m_size;
    size_t m_offset = 0;
    bool m_ok = true;
};

bool ReadItem(Reader& in, bool extended, DialogItemTemplate* item) {
    in.AlignDword();
    // The two formats store the style fields in opposite order, and the id below is 32 bits wide
    // only in the extended one.
    if (extended) {
        item->helpId = in.Dword();
        item->exStyle = in.Dword();
        item->style = in.Dword();
    } else {
        item->style = in.Dword();
        item->exStyle = in.Dword();
    }
    item->x = in.Short();
    item->y = in.Short();
    item->cx = in.Short();
    item->cy = in.Short();
    item->id = extended ? in.Dword() : in.Word();
    item->windowClass = in.NameOrOrd();
    item->title = in.NameOrOrd();
    item->dataSize = in.Word();
    if (item->dataSize != 0) {
        // Points into the caller's block without copying, so that block must outlive the parsed
        // item.
        item->data = in.Here();
        in.Skip(item->dataSize);
    }
    return in.Ok();
}

}  // namespace

void RegisterDataExtent(const void* begin, size_t size) {
    ExtentTable& table = TheExtents();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.blocks[reinterpret_cast<uintptr_t>(begin)] = size;
}

void UnregisterDataExtent(const void* begin) {
    ExtentTable& table = TheExtents();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.blocks.erase(reinterpret_cast<uintptr_t>(begin));
}

bool DataExtentFrom(const void* p, size_t* left) {
    uintptr_t at = reinterpret_cast<uintptr_t>(p);
    ExtentTable& table = TheExtents();
    std::lock_guard<std::mutex> lock(table.mutex);
    // upper_bound finds the first block beginning after p, so the one before it is the only
    // candidate. This is why an address shared by one block's end and another's start goes to the
    // latter.
    auto it = table.blocks.upper_bound(at);
    if (it == table.blocks.begin()) return false;
    --it;
    if (at - it->first > it->second) return false;
    *left = it->second - (at - it->first);
    return true;
}

bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate* out) {
    if (data == nullptr || out == nullptr) return false;
    Reader in(static_cast<const BYTE*>(data), size);
    DialogTemplate t;
    WORD version = in.Word();
    WORD signature = in.Word();
    t.extended = signature == 0xFFFF;
    WORD count;
    if (t.extended) {
        if (version != 1) return false;
        t.helpId = in.Dword();
        t.exStyle = in.Dword();
        t.style = in.Dword();
    } else {
        // A standard template has no version or signature; the two words just read are the low and
        // high halves of its style.
        t.style = static_cast<DWORD>(version) | (static_cast<DWORD>(signature) << 16);
        t.exStyle = in.Dword();
    }
    count = in.Word();
    t.x = in.Short();
    t.y = in.Short();
    t.cx = in.Short();
    t.cy = in.Short();
    t.menu = in.NameOrOrd();
    t.windowClass = in.NameOrOrd();
    t.caption = in.String();
    if (t.style & DS_SETFONT) {
        t.hasFont = true;
        t.pointSize = in.Word();
        if (t.extended) {
            t.weight = in.Word();
            t.italic = in.Byte();
            t.charset = in.Byte();
        }
        t.typeface = in.String();
    }
    if (!in.Ok()) return false;
    size_t smallestItem = t.extended ? 24 + 6 : 18 + 6;
    // Bounds the allocation before resize trusts the count. A standard item takes at least 18
    // fixed bytes plus three words, 24 in all, so with 100 bytes left 100 / 24 + 1 = 5 items pass
    // and 6 are refused. The check is only rough; ReadItem does the exact one.
    if (count > (size - in.Offset()) / smallestItem + 1) return false;
    t.items.resize(count);
    for (auto& item : t.items)
        if (!ReadItem(in, t.extended, &item)) return false;
    *out = std::move(t);
    return true;
}

}  // namespace ce::user
