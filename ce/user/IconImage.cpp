// Icon resources: group directories, the choice of an image, DIB decoding.
#include <cstdlib>
#include <cstring>

#include "loader/Bytes.h"
#include "user/Icon.h"

namespace ce::user {

namespace {

using loader::Read16;
using loader::Read32;

const size_t kGroupHeader = 6;
const size_t kGroupEntry = 14;
const size_t kInfoHeader = 40;
// Limits an image's sides and also the number of palette entries.
const int kMaxSide = 256;

}  // namespace

// Every check comes before the first push_back, so after a failure entries is empty rather than
// partly filled.
bool ReadIconGroup(const BYTE* data, size_t size, std::vector<IconGroupEntry>& entries) {
    entries.clear();
    if (!data || size < kGroupHeader) return false;
    if (Read16(data) != 0 || Read16(data + 2) != 1) return false;
    size_t count = Read16(data + 4);
    // Dividing the space left avoids multiplying an untrusted count: 34 bytes hold (34 - 6) / 14 =
    // 2 entries. The size check above keeps the subtraction from wrapping.
    if (count == 0 || count > (size - kGroupHeader) / kGroupEntry) return false;
    for (size_t i = 0; i < count; ++i) {
        const BYTE* p = data + kGroupHeader + i * kGroupEntry;
        IconGroupEntry e;
        e.width = p[0] ? p[0] : 256;
        e.height = p[1] ? p[1] : 256;
        e.bitCount = Read16(p + 6);
        // Without a bit count, the colour count in byte 2 stands in: 2 colours give 1 bit, 16 give
        // 4, anything else 8. The value only breaks ties in ChooseIconEntry; DecodeIconImage reads
        // the depth from the image itself.
        if (e.bitCount == 0) e.bitCount = p[2] == 2 ? 1 : p[2] == 16 ? 4 : 8;
        e.id = Read16(p + 12);
        entries.push_back(e);
    }
    return true;
}

size_t ChooseIconEntry(const std::vector<IconGroupEntry>& entries, int cx, int cy) {
    size_t best = 0;
    auto better = [&](const IconGroupEntry& a, const IconGroupEntry& b) {
        // Asked for 24x24, images of 16x16 and 32x32 both score 16, and the larger area then wins.
        int da = std::abs(a.width - cx) + std::abs(a.height - cy);
        int db = std::abs(b.width - cx) + std::abs(b.height - cy);
        if (da != db) return da < db;
        int areaA = a.width * a.height, areaB = b.width * b.height;
        if (areaA != areaB) return areaA > areaB;
        return a.bitCount > b.bitCount;
    };
    // better is strict, so a full tie keeps the earlier entry.
    for (size_t i = 1; i < entries.size(); ++i)
        if (better(entries[i], entries[best])) best = i;
    return best;
}

// Validates the header and the total size before reading any pixel, and builds the result in a
// local, so a failure leaves the caller's icon unchanged.
bool DecodeIconImage(const BYTE* data, size_t size, Icon& icon) {
    if (!data || size < kInfoHeader) return false;
    DWORD headerSize = Read32(data);
    int32_t width = static_cast<int32_t>(Read32(data + 4));
    int32_t doubled = static_cast<int32_t>(Read32(data + 8));
    WORD planes = Read16(data + 12);
    WORD bits = Read16(data + 14);
    DWORD compression = Read32(data + 16);
    DWORD colorsUsed = Read32(data + 32);
    if (headerSize < kInfoHeader || headerSize > size) return false;
    if (planes != 1 || compression != 0) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
    // The height covers the colour bitmap and the mask together: a 32x32 icon says 64. Requiring
    // at least 2 also refuses negative heights.
    if (width < 1 || width > kMaxSide || doubled < 2 || doubled % 2 != 0 || doubled / 2 > kMaxSide)
        return false;
    int height = doubled / 2;

    size_t paletteMax = bits <= 8 ? size_t(1) << bits : 0;
    // A count of 0 means the full palette for 1, 4 and 8 bits. Deeper images may still carry a
    // palette; it isn't used for colours but shifts where the pixels begin.
    size_t palette = colorsUsed ? colorsUsed : paletteMax;
    if (bits <= 8 && palette > paletteMax) return false;
    // Matters for 24 and 32 bits, where the check above doesn't limit the count.
    if (palette > kMaxSide) return false;
    // Rows are padded to four bytes: 17 pixels at 4 bits are 68 bits, which take 12 bytes, and
    // their mask row takes 4.
    size_t xorStride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    size_t andStride = (static_cast<size_t>(width) + 31) / 32 * 4;
    size_t paletteOffset = headerSize;
    size_t xorOffset = paletteOffset + palette * 4;
    size_t andOffset = xorOffset + xorStride * height;
    // Covers palette, pixels and mask at once, so the loops below need no bounds checks on them.
    // The mask must be present even when alpha is used instead.
    if (andOffset + andStride * height > size) return false;

    const BYTE* colours = data + paletteOffset;
    // A 32-bit image whose alpha bytes are all 0 would come out invisible; it is treated as
    // opaque, with the mask deciding.
    bool useAlpha = false;
    if (bits == 32) {
        for (int y = 0; y < height && !useAlpha; ++y)
            for (int x = 0; x < width && !useAlpha; ++x)
                useAlpha = data[xorOffset + y * xorStride + x * 4 + 3] != 0;
    }

    Icon out;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // Rows are stored from the bottom up, while out.rgba runs from the top.
        const BYTE* row = data + xorOffset + (height - 1 - y) * xorStride;
        const BYTE* mask = data + andOffset + (height - 1 - y) * andStride;
        for (int x = 0; x < width; ++x) {
            BYTE r, g, b, a = 255;
            if (bits <= 8) {
                unsigned bitPos = static_cast<unsigned>(x) * bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8
                // and takes byte 1 shifted by 4; x = 3 starts at bit 12 and takes the same byte
                // unshifted.
                unsigned index = (row[bitPos / 8] >> (8 - bits - bitPos % 8)) & ((1u << bits) - 1);
                // A palette may be shorter than the depth allows; a larger index would read pixel
                // data as a colour.
                if (index >= palette) return false;
                b = colours[index * 4];
                g = colours[index * 4 + 1];
                r = colours[index * 4 + 2];
            } else {
                const BYTE* px = row + x * (bits / 8);
                b = px[0];
                g = px[1];
                r = px[2];
                if (useAlpha) a = px[3];
            }
            bool transparent = !useAlpha && (mask[x / 8] & (0x80 >> (x % 8)));
            BYTE* o = &out.rgba[(static_cast<size_t>(y) * width + x) * 4];
            if (transparent) {
                o[0] = o[1] = o[2] = o[3] = 0;
            } else {
                o[0] = r;
                o[1] = g;
                o[2] = b;
                o[3] = a;
            }
        }
    }
    icon = std::move(out);
    return true;
}

Icon ScaleIcon(const Icon& icon, int cx, int cy) {
    if (cx == icon.width && cy == icon.height) return icon;
    Icon out;
    out.width = cx;
    out.height = cy;
    out.rgba.resize(static_cast<size_t>(cx) * cy * 4);
    for (int y = 0; y < cy; ++y) {
        // Rounds down, so the result stays inside the source: from 32 rows to 48, row 47 reads row
        // 31. The loops don't run for a zero side, so neither division sees a zero.
        int sy = y * icon.height / cy;
        for (int x = 0; x < cx; ++x) {
            int sx = x * icon.width / cx;
            std::memcpy(&out.rgba[(static_cast<size_t>(y) * cx + x) * 4],
                        &icon.rgba[(static_cast<size_t>(sy) * icon.width + sx) * 4], 4);
        }
    }
    return out;
}

}  // namespace ce::user
