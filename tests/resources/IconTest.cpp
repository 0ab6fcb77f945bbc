// LoadImageW(IMAGE_ICON), LoadIconW and DestroyIcon over icon resources the
// tests build: which image of a group is chosen, how it is decoded, and what a
// damaged icon does.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "ResImage.h"
#include "testing/CeTest.h"
#include "user/Icon.h"
#include "loader/ExecutableModule.h"

using restest::Bytes;
using restest::GroupEntry;
using restest::IconDib;
using restest::IconGroup;
using restest::ResImage;

namespace {

// The standard resource type numbers: 3 for a single icon image and 14 for the group that lists
// the images.
const WORD kIcon = 3;
const WORD kGroupIcon = 14;
const WORD kGroup = 128;

// A pixel as 0xRRGGBBAA, to compare whole pixels in one go.
uint32_t Pixel(const ce::user::Icon& icon, int x, int y) {
    // Pixels are stored row by row from the top, four bytes each in the order red, green, blue,
    // alpha.
    const uint8_t* p = &icon.rgba[(static_cast<size_t>(y) * icon.width + x) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A w x h image of one colour, index 1 of a two-colour palette.
Bytes Solid(int w, int h, int bits, uint32_t rgb) {
    // Up to 8 bits a pixel is a palette index, so 1 selects the given colour. From 24 bits the
    // pixel is the colour itself. The mask is all zeros, which makes each pixel opaque.
    std::vector<std::vector<uint32_t>> pixels(h, std::vector<uint32_t>(w, bits >= 24 ? rgb : 1));
    std::vector<std::vector<int>> mask(h, std::vector<int>(w, 0));
    std::vector<uint32_t> palette;
    if (bits <= 8) palette = {0x000000, rgb};
    return IconDib(w, h, bits, pixels, mask, palette);
}

class IconTest : public ::testing::Test {
protected:
    // Compared with the count at the end of the test, so icons that were alive before it do not
    // matter.
    void SetUp() override { m_live = ce::user::LiveIconCount(); }
    void TearDown() override {
        ce::loader::SetModuleResourcesForTest(nullptr, 0);
        // A fault that a test set but never used up would otherwise hit the next test.
        ce::test::ClearFaults();
        EXPECT_EQ(m_live, ce::user::LiveIconCount()) << "icons leaked";
    }
    void Use(const ResImage& image) {
        ce::loader::SetModuleResourcesForTest(image.bytes().data(), image.bytes().size());
    }
    // Group 128 over the given images, RT_ICON ids 1, 2, ...
    void UseGroup(const std::vector<std::pair<GroupEntry, Bytes>>& images) {
        ResImage image;
        std::vector<GroupEntry> entries;
        for (const auto& [entry, dib] : images) {
            entries.push_back(entry);
            // The size is filled in from the image, so tests may write 0 as the last field of an
            // entry. The entry's id is also the id its image is stored under, so ids must differ
            // within a group.
            entries.back().bytes = static_cast<uint32_t>(dib.size());
            image.Add(kIcon, entry.id, 1033, dib);
        }
        image.Add(kGroupIcon, kGroup, 1033, IconGroup(entries));
        Use(image);
    }
    size_t m_live = 0;
};

// Loads, checks the error on failure, and hands back a copy of the icon.
struct Loaded {
    bool ok = false;
    DWORD error = 0;
    ce::user::Icon icon;
};
Loaded Load(int cx, int cy, UINT flags = LR_DEFAULTCOLOR, UINT type = IMAGE_ICON,
            HINSTANCE module = GetModuleHandleW(nullptr), LPCWSTR name = MAKEINTRESOURCEW(kGroup)) {
    Loaded r;
    // A value no load sets, so that an error read later must come from this call.
    SetLastError(0xdeadbeef);
    HICON h = static_cast<HICON>(LoadImageW(module, name, type, cx, cy, flags));
    if (!h) {
        r.error = GetLastError();
        return r;
    }
    auto icon = ce::user::LookupIcon(h);
    if (icon) {
        r.ok = true;
        // Copied because the handle is destroyed before returning. Callers therefore own no icon
        // and the leak check in TearDown holds.
        r.icon = *icon;
    }
    EXPECT_TRUE(DestroyIcon(h));
    return r;
}

TEST_F(IconTest, ChoosesTheImageThatFitsTheAskedSize) {
    // Each image has a colour of its own, so a single pixel tells which one was chosen.
    const uint32_t k16 = 0x110000, k32 = 0x220000, k32x8 = 0x330000, k48 = 0x440000;
    UseGroup({
        {{16, 16, 4, 1, 0}, Solid(16, 16, 4, k16)},
        {{32, 32, 4, 2, 0}, Solid(32, 32, 4, k32)},
        {{32, 32, 8, 3, 0}, Solid(32, 32, 8, k32x8)},
        {{48, 48, 4, 4, 0}, Solid(48, 48, 4, k48)},
    });
    const int systemIcon = GetSystemMetrics(SM_CXICON);
    // At 20 the distances are 4 to 16 and 12 to 32, so 16 wins. At 24 both are 8, so the larger
    // size wins, and of its two images the 8-bit one. For 16 x 48, width and height differences
    // add up to 32 for all sizes: 0 + 32, 16 + 16 and 32 + 0.
    const struct {
        int cx, cy;
        UINT flags;
        uint32_t image;  // which one, by its colour
        int width, height;
    } cases[] = {
        {16, 16, 0, k16, 16, 16},
        {32, 32, 0, k32x8, 32, 32},  // two fit exactly: the one with more colours
        {20, 20, 0, k16, 20, 20},    // the nearest, scaled
        {24, 24, 0, k32x8, 24, 24},  // as near as 16: the larger one
        {40, 40, 0, k48, 40, 40},
        {64, 64, 0, k48, 64, 64},
        {16, 48, 0, k48, 16, 48},  // all as near: the largest
        {0, 0, 0, k16, 16, 16},    // no size: the group's first image as it is
        {0, 0, LR_DEFAULTSIZE, systemIcon == 16 ? k16 : k32x8, systemIcon, GetSystemMetrics(SM_CYICON)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << " x " << c.cy << " flags " << c.flags);
        Loaded r = Load(c.cx, c.cy, c.flags);
        ASSERT_TRUE(r.ok) << "error " << r.error;
        EXPECT_EQ(c.width, r.icon.width);
        EXPECT_EQ(c.height, r.icon.height);
        // The shift binds tighter than the or, so 0x110000 becomes 0x110000FF, the colour with
        // full alpha.
        EXPECT_EQ(c.image << 8 | 0xFF, Pixel(r.icon, 0, 0));
        // The opposite corner shows that a scaled image fills the whole icon.
        EXPECT_EQ(c.image << 8 | 0xFF, Pixel(r.icon, c.width - 1, c.height - 1));
    }
}

// Two rows of three 4-bit pixels: rows stored bottom-up, two pixels a byte
// (high nibble first), rows padded to 32 bits, the AND mask likewise.
TEST_F(IconTest, DecodesFourBitImageWithItsMask) {
    std::vector<uint32_t> palette(16);
    // All entries differ, and so do the colour channels within those used here. Entry 1 is
    // 0x10010E, so a wrong index or swapped channels would show.
    for (int i = 0; i < 16; ++i) palette[i] = uint32_t(i) << 20 | uint32_t(i) << 8 | uint32_t(15 - i);
    // Three 4-bit pixels fill one and a half bytes, so both the odd nibble and the row padding are
    // exercised. The two rows differ, so reading them in the wrong order shows as well.
    Bytes dib = IconDib(3, 2, 4, {{1, 2, 15}, {0, 9, 4}}, {{0, 1, 0}, {1, 0, 0}}, palette);
    UseGroup({{{3, 2, 4, 1, 0}, dib}});

    Loaded r = Load(3, 2);
    ASSERT_TRUE(r.ok) << "error " << r.error;
    auto opaque = [&](int i) { return (palette[i] << 8) | 0xFF; };
    EXPECT_EQ(opaque(1), Pixel(r.icon, 0, 0));
    EXPECT_EQ(0u, Pixel(r.icon, 1, 0));  // masked: transparent
    EXPECT_EQ(opaque(15), Pixel(r.icon, 2, 0));
    EXPECT_EQ(0u, Pixel(r.icon, 0, 1));
    EXPECT_EQ(opaque(9), Pixel(r.icon, 1, 1));
    EXPECT_EQ(opaque(4), Pixel(r.icon, 2, 1));
}

TEST_F(IconTest, DecodesOtherDepths) {
    // The 8-bit row has only 200 palette entries, and index 199 uses the last one. In the 32-bit
    // rows the alpha bytes decide: if all are zero the mask applies, and if one is set the mask is
    // ignored. In the last row the right pixel therefore keeps its colour although its alpha is 0.
    const struct {
        const char* what;
        int bits;
        std::vector<uint32_t> pixels;
        std::vector<int> mask;
        std::vector<uint32_t> palette;
        uint32_t left, right;  // decoded, 0xRRGGBBAA
    } cases[] = {
        {"1 bit", 1, {1, 0}, {0, 0}, {0x000000, 0xFFFFFF}, 0xFFFFFFFF, 0x000000FF},
        {"8 bits", 8, {199, 3}, {0, 1}, std::vector<uint32_t>(200, 0x123456), 0x123456FF, 0},
        {"24 bits", 24, {0x102030, 0x405060}, {0, 1}, {}, 0x102030FF, 0},
        {"32 bits without alpha", 32, {0x102030, 0x405060}, {1, 0}, {}, 0, 0x405060FF},
        {"32 bits with alpha: mask unused", 32, {0x80102030, 0x00405060}, {1, 0}, {}, 0x10203080, 0x40506000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UseGroup({{{2, 1, c.bits, 1, 0}, IconDib(2, 1, c.bits, {c.pixels}, {c.mask}, c.palette)}});
        Loaded r = Load(2, 1);
        ASSERT_TRUE(r.ok) << "error " << r.error;
        EXPECT_EQ(c.left, Pixel(r.icon, 0, 0));
        EXPECT_EQ(c.right, Pixel(r.icon, 1, 0));
    }
}

// Each case damages the group or its one image (16 x 16, 4 bits); each image
// is handed over at its exact size, so a read past it shows under ASan.
TEST_F(IconTest, DamagedIconsFail) {
    const Bytes dib = Solid(16, 16, 4, 0xFF0000);
    const GroupEntry entry{16, 16, 4, 1, static_cast<uint32_t>(dib.size())};
    // Starts from a valid pair of group and image, so that each case has one fault and the
    // expected error can only come from that.
    const Bytes group = IconGroup({entry});
    // Writes one 16-bit field. The group header has its reserved field at 0, type at 2 and count
    // at 4. Entries begin at 6 and hold the image id 12 bytes in, hence 6 + 12.
    auto groupWith = [&](size_t offset, uint16_t value) {
        Bytes b = group;
        std::memcpy(&b[offset], &value, 2);
        return b;
    };
    // Header fields are 4 bytes wide except planes at 12 and bit count at 14. Those need a width
    // of 2, or the write would spill into the field after them.
    auto dibWith = [&](size_t offset, uint32_t value, size_t width = 4) {
        Bytes b = dib;
        std::memcpy(&b[offset], &value, width);
        return b;
    };
    auto dibCut = [&](size_t size) { return Bytes(dib.begin(), dib.begin() + size); };
    // The height field covers colours and mask together, so a 16-row image stores 32; 31 cannot be
    // halved and -32 means top-down rows. Offset 32 holds the number of palette colours: 17 is
    // more than 4 bits can index, and 1 leaves only index 0 while the pixels use 1. The cut at 40
    // + 2 * 4 + 10 falls ten bytes into the pixels, after the header and two palette entries.
    const struct {
        const char* what;
        Bytes group;
        Bytes image;
        DWORD error;
    } cases[] = {
        {"group: reserved field set", groupWith(0, 1), dib, ERROR_INVALID_DATA},
        {"group: not an icon group", groupWith(2, 2), dib, ERROR_INVALID_DATA},
        {"group: no entries", groupWith(4, 0), dib, ERROR_INVALID_DATA},
        {"group: entries past its end", groupWith(4, 2), dib, ERROR_INVALID_DATA},
        {"group: cut inside its header", Bytes(group.begin(), group.begin() + 4), dib, ERROR_INVALID_DATA},
        {"group: names a missing image", groupWith(6 + 12, 9), dib, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"image: shorter than its header", group, dibCut(20), ERROR_INVALID_DATA},
        {"image: header size past its end", group, dibWith(0, 0x1000), ERROR_INVALID_DATA},
        {"image: old-style 12-byte header", group, dibWith(0, 12), ERROR_INVALID_DATA},
        {"image: PNG", group, dibWith(0, 0x474E5089), ERROR_INVALID_DATA},
        {"image: two planes", group, dibWith(12, 2, 2), ERROR_INVALID_DATA},
        {"image: 3 bits per pixel", group, dibWith(14, 3, 2), ERROR_INVALID_DATA},
        {"image: RLE compressed", group, dibWith(16, 2), ERROR_INVALID_DATA},
        {"image: no width", group, dibWith(4, 0), ERROR_INVALID_DATA},
        {"image: wider than 256", group, dibWith(4, 300), ERROR_INVALID_DATA},
        {"image: odd doubled height", group, dibWith(8, 31), ERROR_INVALID_DATA},
        {"image: top-down", group, dibWith(8, static_cast<uint32_t>(-32)), ERROR_INVALID_DATA},
        {"image: more colours than 4 bits hold", group, dibWith(32, 17), ERROR_INVALID_DATA},
        {"image: index past its palette", group, dibWith(32, 1), ERROR_INVALID_DATA},
        {"image: cut inside the colours", group, dibCut(40 + 2 * 4 + 10), ERROR_INVALID_DATA},
        {"image: cut inside the mask", group, dibCut(dib.size() - 1), ERROR_INVALID_DATA},
        {"image: other size than its entry", group, Solid(32, 32, 4, 0xFF0000), ERROR_INVALID_DATA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Added directly and not through UseGroup, which would build a correct group and set the
        // entry's size to match the damaged image.
        Use(ResImage().Add(kIcon, 1u, 1033, c.image).Add(kGroupIcon, kGroup, 1033, c.group));
        Loaded r = Load(16, 16);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(c.error, r.error);
    }
}

TEST_F(IconTest, RefusesWhatItDoesNotLoad) {
    // A loadable icon is in place, so each refusal comes from the arguments and not from a missing
    // resource.
    UseGroup({{{16, 16, 4, 1, 0}, Solid(16, 16, 4, 0xFF0000)}});
    HINSTANCE other = reinterpret_cast<HINSTANCE>(uintptr_t{0x7A000000});
    // A null module is accepted and reaches the test's resources: the unknown icon row fails only
    // because no group 129 exists. The last row differs from a good call in its module handle
    // alone.
    const struct {
        const char* what;
        UINT type;
        int cx, cy;
        UINT flags;
        HINSTANCE module;
        LPCWSTR name;
        DWORD error;
    } cases[] = {
        {"bitmap", IMAGE_BITMAP, 16, 16, 0, nullptr, MAKEINTRESOURCEW(kGroup), ERROR_NOT_SUPPORTED},
        {"cursor", IMAGE_CURSOR, 16, 16, 0, nullptr, MAKEINTRESOURCEW(kGroup), ERROR_NOT_SUPPORTED},
        {"from a file", IMAGE_ICON, 16, 16, LR_LOADFROMFILE, nullptr, u"x.ico", ERROR_NOT_SUPPORTED},
        {"negative width", IMAGE_ICON, -1, 16, 0, nullptr, MAKEINTRESOURCEW(kGroup), ERROR_INVALID_PARAMETER},
        {"huge height", IMAGE_ICON, 16, 5000, 0, nullptr, MAKEINTRESOURCEW(kGroup), ERROR_INVALID_PARAMETER},
        {"unknown icon", IMAGE_ICON, 16, 16, 0, nullptr, MAKEINTRESOURCEW(129),
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {"other module", IMAGE_ICON, 16, 16, 0, other, MAKEINTRESOURCEW(kGroup), ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Loaded r = Load(c.cx, c.cy, c.flags, c.type, c.module, c.name);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(c.error, r.error);
    }

    ce::test::FailNext("LoadImageW", ERROR_NOT_ENOUGH_MEMORY);
    Loaded r = Load(16, 16);
    EXPECT_EQ(DWORD{ERROR_NOT_ENOUGH_MEMORY}, r.error);
    // The fault was good for one call. Loading the same icon again shows that the failure left
    // nothing behind.
    EXPECT_TRUE(Load(16, 16).ok);
}

TEST_F(IconTest, LoadIconUsesTheSystemIconSize) {
    UseGroup(
        {{{16, 16, 4, 1, 0}, Solid(16, 16, 4, 0x00FF00)}, {{32, 32, 4, 2, 0}, Solid(32, 32, 4, 0x0000FF)}});
    // LoadIconW takes no size, so the result must have the system's icon size whichever of the two
    // images it was made from.
    HICON h = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kGroup));
    ASSERT_NE(nullptr, h);
    auto icon = ce::user::LookupIcon(h);
    ASSERT_NE(nullptr, icon);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), icon->width);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), icon->height);
    EXPECT_TRUE(DestroyIcon(h));
}

TEST_F(IconTest, DestroyedHandlesReachNothing) {
    UseGroup({{{16, 16, 4, 1, 0}, Solid(16, 16, 4, 0x00FF00)}});
    HICON first = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(kGroup), IMAGE_ICON, 16, 16, 0));
    ASSERT_NE(nullptr, first);
    auto held = ce::user::LookupIcon(first);
    EXPECT_TRUE(DestroyIcon(first));
    EXPECT_EQ(nullptr, ce::user::LookupIcon(first));
    ASSERT_NE(nullptr, held);  // a display still drawing it keeps it alive
    EXPECT_EQ(16, held->width);

    // The next icon takes the freed slot, under another handle value.
    HICON second = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(kGroup), IMAGE_ICON, 16, 16, 0));
    ASSERT_NE(nullptr, second);
    // If the value were reused, the stale handle would reach the new icon and could destroy it.
    EXPECT_NE(first, second);
    // A destroyed handle, a null one and one that was not handed out here. All three must fail in
    // the same way.
    const HICON bad[] = {first, nullptr, reinterpret_cast<HICON>(uintptr_t{0x12340000})};
    for (HICON h : bad) {
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(DestroyIcon(h));
        EXPECT_EQ(DWORD{ERROR_INVALID_HANDLE}, GetLastError());
    }
    // The attempt with the stale handle must not have touched the icon now in its slot.
    EXPECT_NE(nullptr, ce::user::LookupIcon(second));
    EXPECT_TRUE(DestroyIcon(second));
}

}  // namespace
