// Builds .res images (the 32-bit format rc writes) and icon images in memory,
// for tests that hand the layer a module's resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace restest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, unsigned v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void Pad4(Bytes& b) {
    while (b.size() % 4) b.push_back(0);
}

// A type or name: an ordinal, or a string.
struct Id {
    Id(unsigned n) : ordinal(n) {}  // NOLINT: ordinals read naturally as numbers
    Id(const char16_t* s) : name(s) {}
    unsigned ordinal = 0;
    std::u16string name;
};

inline void PutId(Bytes& b, const Id& id) {
    if (id.name.empty()) {
        Put16(b, 0xFFFF);
        Put16(b, id.ordinal);
    } else {
        for (char16_t c : id.name) Put16(b, c);
        Put16(b, 0);
    }
}

// One entry: header and data, padded to 32 bits.
inline Bytes Entry(const Id& type, const Id& name, unsigned language, const Bytes& data) {
    Bytes header;
    PutId(header, type);
    PutId(header, name);
    Pad4(header);
    Bytes b;
    Put32(b, static_cast<uint32_t>(data.size()));
    Put32(b, static_cast<uint32_t>(8 + header.size() + 16));
    b.insert(b.end(), header.begin(), header.end());
    Put32(b, 0);       // data version
    Put16(b, 0x1030);  // memory flags
    Put16(b, language);
    Put32(b, 0);  // version
    Put32(b, 0);  // characteristics
    b.insert(b.end(), data.begin(), data.end());
    Pad4(b);
    return b;
}

class ResImage {
public:
    ResImage() { m_bytes = Entry(0u, 0u, 0, {}); }
    ResImage& Add(const Id& type, const Id& name, unsigned language, const Bytes& data) {
        Bytes e = Entry(type, name, language, data);
        m_bytes.insert(m_bytes.end(), e.begin(), e.end());
        return *this;
    }
    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// An icon image (RT_ICON data): BITMAPINFOHEADER, palette, XOR rows then AND
// rows, bottom-up. pixels[y][x] are palette indices (or 0xRRGGBB / 0xAARRGGBB
// at 24 / 32 bits), mask[y][x] 1 = transparent; both given top row first.
inline Bytes IconDib(int width, int height, int bits, const std::vector<std::vector<uint32_t>>& pixels,
                     const std::vector<std::vector<int>>& mask, const std::vector<uint32_t>& palette) {
    Bytes b;
    Put32(b, 40);
    Put32(b, width);
    Put32(b, 2 * height);
    Put16(b, 1);
    Put16(b, bits);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, static_cast<uint32_t>(palette.size()));
    Put32(b, 0);
    for (uint32_t rgb : palette) {
        b.push_back(rgb & 0xFF);
        b.push_back((rgb >> 8) & 0xFF);
        b.push_back((rgb >> 16) & 0xFF);
        b.push_back(0);
    }
    size_t xorStride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    size_t andStride = (static_cast<size_t>(width) + 31) / 32 * 4;
    for (int row = height - 1; row >= 0; --row) {
        Bytes line(xorStride, 0);
        for (int x = 0; x < width; ++x) {
            uint32_t v = pixels[row][x];
            if (bits < 8) {
                size_t bit = static_cast<size_t>(x) * bits;
                line[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
            } else {
                for (int k = 0; k < bits / 8; ++k) line[x * (bits / 8) + k] = (v >> (8 * k)) & 0xFF;
            }
        }
        b.insert(b.end(), line.begin(), line.end());
    }
    for (int row = height - 1; row >= 0; --row) {
        Bytes line(andStride, 0);
        for (int x = 0; x < width; ++x)
            if (mask[row][x]) line[x / 8] |= 0x80 >> (x % 8);
        b.insert(b.end(), line.begin(), line.end());
    }
    return b;
}

struct GroupEntry {
    int width, height, bits;
    unsigned id;
    uint32_t bytes;
};

// An icon group (RT_GROUP_ICON data).
inline Bytes IconGroup(const std::vector<GroupEntry>& entries) {
    Bytes b;
    Put16(b, 0);
    Put16(b, 1);
    Put16(b, static_cast<unsigned>(entries.size()));
    for (const GroupEntry& e : entries) {
        b.push_back(static_cast<uint8_t>(e.width));
        b.push_back(static_cast<uint8_t>(e.height));
        b.push_back(e.bits >= 8 ? 0 : static_cast<uint8_t>(1u << e.bits));
        b.push_back(0);
        Put16(b, 1);
        Put16(b, e.bits);
        Put32(b, e.bytes);
        Put16(b, e.id);
    }
    return b;
}

}  // namespace restest
