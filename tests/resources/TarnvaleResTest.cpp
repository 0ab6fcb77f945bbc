// The program's compiled resources, read by a reader of this test's own (not
// the layer's): dialog template 129 and icon group 128 field by field.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "resource.h"

// Checks the program's resource image byte by byte, then that the Windows resource calls reach the
// same bytes. ReadRes walks the image before each test and builds a map whose entries point into
// the image, not to copies. Get looks an entry up by numeric type and name, and a fresh Reader
// walks its fields in order. Every read moves the cursor, so the order and width of the reads are
// part of what is tested.
extern "C" const unsigned char ce_module_resources[];
extern "C" const unsigned long ce_module_resources_size;

namespace {

// A little-endian reader that fails the test instead of reading past the end.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    size_t pos = 0;
    // Stays false after one failed read: later reads give 0 and leave pos alone, so a caller can
    // read a whole record and check ok once at the end.
    bool ok = true;
    unsigned U8() { return Take(1) ? m_data[pos - 1] : 0; }
    unsigned U16() { return Take(2) ? m_data[pos - 2] | m_data[pos - 1] << 8 : 0; }
    uint32_t U32() {
        // The low half is read in its own statement to fix the order: bytes 40 00 CA 00 give
        // 0x0040, then 0x00CA, so 0x00CA0040.
        uint32_t lo = U16();
        return lo | uint32_t(U16()) << 16;
    }
    int S16() { return static_cast<int16_t>(U16()); }
    // An ordinal ("#n") or a zero-terminated string, as templates and .res headers hold them.
    std::string IdOrString() {
        // The first word decides the form: FF FF 05 00 gives "#5", a leading 0 gives an empty
        // string, and anything else is already the first character.
        unsigned first = U16();
        if (first == 0xFFFF) return "#" + std::to_string(U16());
        std::string s;
        for (unsigned c = first; ok && c != 0; c = U16()) s += static_cast<char>(c);
        return s;
    }
    std::string String() {
        std::string s;
        for (unsigned c = U16(); ok && c != 0; c = U16()) s += static_cast<char>(c);
        return s;
    }
    // Rounds up from the start of the reader's data, not from a memory address: 5 becomes 8 and 8
    // stays 8. The result may lie past the end.
    void Align(size_t n) { pos = (pos + n - 1) / n * n; }
    const uint8_t* At(size_t offset) const { return m_data + offset; }

private:
    bool Take(size_t n) {
        // When Align has put pos past the end, m_size - pos wraps to a huge number, and it is the
        // last comparison that refuses the read.
        if (!ok || m_size - pos < n || pos > m_size) {
            ok = false;
            return false;
        }
        pos += n;
        return true;
    }
    const uint8_t* m_data;
    size_t m_size;
};

struct Resource {
    const uint8_t* data;
    size_t size;
};
// Key: type, name, language.
using Resources = std::map<std::tuple<std::string, std::string, unsigned>, Resource>;

Resources ReadRes(const uint8_t* image, size_t size) {
    Resources out;
    Reader r(image, size);
    while (r.ok && r.pos < size) {
        size_t start = r.pos;
        uint32_t dataSize = r.U32();
        uint32_t headerSize = r.U32();
        std::string type = r.IdOrString();
        std::string name = r.IdOrString();
        r.Align(4);
        r.U32();
        r.U16();
        unsigned language = r.U16();
        r.U32();
        r.U32();
        EXPECT_EQ(start + headerSize, r.pos);
        EXPECT_LE(start + headerSize + dataSize, size);
        if (!r.ok || start + headerSize + dataSize > size) break;
        // Entries without data are left out, such as the empty one that opens a .res file. A
        // repeated key would keep its last entry.
        if (dataSize) out[{type, name, language}] = {image + start + headerSize, dataSize};
        r.pos = start + headerSize + dataSize;
        r.Align(4);
    }
    EXPECT_TRUE(r.ok);
    return out;
}

class TarnvaleResources : public ::testing::Test {
protected:
    void SetUp() override { m_res = ReadRes(ce_module_resources, ce_module_resources_size); }
    Resource Get(unsigned type, unsigned name) {
        auto it = m_res.find({"#" + std::to_string(type), "#" + std::to_string(name), 1033});
        // A missing entry is a non-fatal failure here, so a test that goes on to read the bytes
        // must first assert that data is not null.
        EXPECT_NE(m_res.end(), it) << "resource " << type << "/" << name << " in language 1033";
        return it == m_res.end() ? Resource{nullptr, 0} : it->second;
    }
    Resources m_res;
};

TEST_F(TarnvaleResources, HoldsExactlyTheDialogAndTheIcon) {
    std::vector<std::string> names;
    for (const auto& [key, value] : m_res)
        names.push_back(std::get<0>(key) + "/" + std::get<1>(key) + "/" + std::to_string(std::get<2>(key)));
    const std::vector<std::string> expected = {"#14/#128/1033", "#3/#1/1033", "#3/#2/1033", "#5/#129/1033"};
    EXPECT_EQ(expected, names);
}

TEST_F(TarnvaleResources, MainDialogTemplate) {
    ASSERT_EQ(129, IDD_MAIN_DIALOG);
    Resource dlg = Get(5, IDD_MAIN_DIALOG);
    ASSERT_NE(nullptr, dlg.data);
    Reader r(dlg.data, dlg.size);
    EXPECT_EQ(0x00CA0040u, r.U32()) << "style";
    EXPECT_EQ(0u, r.U32()) << "extended style";
    EXPECT_EQ(2u, r.U16()) << "controls";
    EXPECT_EQ(0, r.S16());
    EXPECT_EQ(0, r.S16());
    EXPECT_EQ(105, r.S16());
    EXPECT_EQ(45, r.S16());
    EXPECT_EQ(0u, r.U16()) << "menu";
    EXPECT_EQ(0u, r.U16()) << "class";
    EXPECT_EQ("Tarnvale", r.String());
    EXPECT_EQ(8u, r.U16()) << "point size";
    EXPECT_EQ("MS Sans Serif", r.String());

    // IdOrString writes class ordinals in decimal, so #128 is the button class 0x0080 and #130 the
    // static class 0x0082.
    const struct {
        uint32_t style;
        int x, y, cx, cy;
        unsigned id;
        std::string cls;
        std::string text;
    } items[] = {
        {0x50010001, 28, 24, 50, 14, IDC_RADIO_TOGGLE, "#128", "Disable"},
        {0x50020001, 16, 7, 73, 8, IDC_RADIO_STATUS, "#130", "WiFi is enabled.  "},
    };
    ASSERT_EQ(1002, IDC_RADIO_TOGGLE);
    ASSERT_EQ(1000, IDC_RADIO_STATUS);
    for (const auto& item : items) {
        SCOPED_TRACE(item.text);
        // Each control starts on a 4-byte boundary of the template. Aligning before a control, not
        // after it, lets the final check demand that the data ends exactly with the last one.
        r.Align(4);
        EXPECT_EQ(item.style, r.U32()) << "style";
        EXPECT_EQ(0u, r.U32()) << "extended style";
        EXPECT_EQ(item.x, r.S16());
        EXPECT_EQ(item.y, r.S16());
        EXPECT_EQ(item.cx, r.S16());
        EXPECT_EQ(item.cy, r.S16());
        EXPECT_EQ(item.id, r.U16());
        EXPECT_EQ(item.cls, r.IdOrString());
        EXPECT_EQ(item.text, r.IdOrString());
        EXPECT_EQ(0u, r.U16()) << "creation data";
    }
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(dlg.size, r.pos) << "nothing after the second control";
}

TEST_F(TarnvaleResources, ApplicationIconGroup) {
    ASSERT_EQ(128, IDI_APP_ICON);
    Resource group = Get(14, IDI_APP_ICON);
    ASSERT_NE(nullptr, group.data);
    Reader r(group.data, group.size);
    EXPECT_EQ(0u, r.U16());
    EXPECT_EQ(1u, r.U16()) << "icon, not cursor";
    ASSERT_EQ(2u, r.U16()) << "images";
    for (int side : {32, 16}) {
        SCOPED_TRACE(side);
        EXPECT_EQ(unsigned(side), r.U8()) << "width";
        EXPECT_EQ(unsigned(side), r.U8()) << "height";
        EXPECT_EQ(16u, r.U8()) << "colours";
        EXPECT_EQ(0u, r.U8()) << "reserved";
        EXPECT_EQ(1u, r.U16()) << "planes";
        EXPECT_EQ(4u, r.U16()) << "bits per pixel";
        uint32_t bytes = r.U32();
        unsigned id = r.U16();

        Resource image = Get(3, id);
        ASSERT_NE(nullptr, image.data);
        EXPECT_EQ(bytes, image.size);
        Reader dib(image.data, image.size);
        EXPECT_EQ(40u, dib.U32());
        EXPECT_EQ(uint32_t(side), dib.U32());
        EXPECT_EQ(uint32_t(2 * side), dib.U32()) << "XOR and AND halves";
        EXPECT_EQ(1u, dib.U16());
        EXPECT_EQ(4u, dib.U16());
        EXPECT_EQ(0u, dib.U32()) << "BI_RGB";
        // At 4 bits a pixel, side 32 takes 512 colour bytes and 32 mask rows of 4 bytes, 128. With
        // the 40-byte header and 16 palette entries of 4 bytes that makes 744; side 16 gives 40 +
        // 64 + 128 + 64 = 296.
        size_t xorBytes = side * side / 2, andBytes = (side + 31) / 32 * 4 * side;
        EXPECT_EQ(40 + 16 * 4 + xorBytes + andBytes, image.size);

        // The sign is drawn: some pixels transparent, some not.
        size_t clear = 0, stride = (side + 31) / 32 * 4;
        const uint8_t* mask = image.data + 40 + 64 + xorBytes;
        // A set mask bit means transparent, and the top bit of a byte is its leftmost pixel: x =
        // 10 is bit 5 of byte 1.
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) clear += (mask[y * stride + x / 8] >> (7 - x % 8)) & 1;
        EXPECT_GT(clear, 0u);
        EXPECT_LT(clear, size_t(side * side));
    }
    EXPECT_TRUE(r.ok);
}

// The layer finds the same bytes, and makes icons of both sizes.
TEST_F(TarnvaleResources, LayerFindsTheSame) {
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(IDD_MAIN_DIALOG), RT_DIALOG);
    ASSERT_NE(nullptr, found);
    Resource dlg = Get(5, IDD_MAIN_DIALOG);
    EXPECT_EQ(static_cast<const void*>(dlg.data), LockResource(LoadResource(self, found)));
    EXPECT_EQ(dlg.size, SizeofResource(self, found));

    for (int side : {16, 32}) {
        HANDLE icon =
            LoadImageW(self, MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON, side, side, LR_DEFAULTCOLOR);
        EXPECT_NE(nullptr, icon) << side;
        EXPECT_TRUE(DestroyIcon(static_cast<HICON>(icon)));
    }
}

}  // namespace
