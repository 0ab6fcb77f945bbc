// Draws tarnvale.ico: a WiFi sign (a dot under three arcs) in 32 x 32 and
// 16 x 16, 16 colours (4 bits per pixel) with AND masks, as a Windows icon file.
//
//   make-icon OUTPUT.ico
//
// A host tool, not part of the build: the icon it writes is committed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// The standard 16-colour palette, as RGBQUAD (blue, green, red, reserved).
const uint8_t kPalette[16][4] = {
    {0x00, 0x00, 0x00, 0}, {0x00, 0x00, 0x80, 0}, {0x00, 0x80, 0x00, 0}, {0x00, 0x80, 0x80, 0},
    {0x80, 0x00, 0x00, 0}, {0x80, 0x00, 0x80, 0}, {0x80, 0x80, 0x00, 0}, {0xC0, 0xC0, 0xC0, 0},
    {0x80, 0x80, 0x80, 0}, {0x00, 0x00, 0xFF, 0}, {0x00, 0xFF, 0x00, 0}, {0x00, 0xFF, 0xFF, 0},
    {0xFF, 0x00, 0x00, 0}, {0xFF, 0x00, 0xFF, 0}, {0xFF, 0xFF, 0x00, 0}, {0xFF, 0xFF, 0xFF, 0},
};
const int kTransparent = -1;
const int kBlue = 12;  // bright blue: the arcs and the dot
const int kNavy = 4;   // dark blue: their rim

struct Sign {
    int size;
    double originX, originY;  // the centre of the dot and of the arcs
    double dot;               // radius of the dot
    double arcs[3];           // radii of the arcs' middle lines
    double thickness;         // of each arc
};

// Pixel colour index at the pixel's centre, or kTransparent.
int Colour(const Sign& s, int x, int y) {
    double dx = x + 0.5 - s.originX, dy = s.originY - (y + 0.5);
    double r = std::sqrt(dx * dx + dy * dy);
    double rim = s.size >= 32 ? 0.8 : 0.0;
    if (r <= s.dot) return r > s.dot - rim ? kNavy : kBlue;
    // The arcs open upwards, 45 degrees either side of the vertical.
    if (dy <= 0 || std::fabs(dx) > dy) return kTransparent;
    for (double a : s.arcs) {
        double d = std::fabs(r - a);
        if (d <= s.thickness / 2) return d > s.thickness / 2 - rim ? kNavy : kBlue;
    }
    return kTransparent;
}

void Put16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One icon image: BITMAPINFOHEADER (height doubled for the mask), palette,
// 4-bit XOR bitmap, 1-bit AND mask; rows bottom-up, each padded to 32 bits.
std::vector<uint8_t> Image(const Sign& s) {
    int n = s.size;
    int xorStride = (n * 4 + 31) / 32 * 4, andStride = (n + 31) / 32 * 4;
    std::vector<uint8_t> out;
    Put32(out, 40);
    Put32(out, n);
    Put32(out, 2 * n);
    Put16(out, 1);
    Put16(out, 4);
    Put32(out, 0);  // BI_RGB
    Put32(out, (xorStride + andStride) * n);
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    for (const auto& c : kPalette) out.insert(out.end(), c, c + 4);
    std::vector<uint8_t> xorBits(xorStride * n), andBits(andStride * n);
    for (int y = 0; y < n; ++y) {
        int row = n - 1 - y;
        for (int x = 0; x < n; ++x) {
            int c = Colour(s, x, y);
            if (c == kTransparent) {
                andBits[row * andStride + x / 8] |= 0x80 >> (x % 8);
                c = 0;
            }
            xorBits[row * xorStride + x / 2] |= x % 2 ? c : c << 4;
        }
    }
    out.insert(out.end(), xorBits.begin(), xorBits.end());
    out.insert(out.end(), andBits.begin(), andBits.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-icon OUTPUT.ico\n");
        return 2;
    }
    const Sign signs[] = {
        {32, 16.0, 27.0, 3.0, {9.0, 15.5, 22.0}, 4.0},
        {16, 8.0, 13.5, 1.6, {4.8, 8.3, 11.8}, 2.0},
    };
    std::vector<std::vector<uint8_t>> images;
    for (const Sign& s : signs) images.push_back(Image(s));

    std::vector<uint8_t> file;
    Put16(file, 0);
    Put16(file, 1);  // icon
    Put16(file, static_cast<unsigned>(images.size()));
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        file.push_back(static_cast<uint8_t>(signs[i].size));
        file.push_back(static_cast<uint8_t>(signs[i].size));
        file.push_back(16);  // colours
        file.push_back(0);
        Put16(file, 1);  // planes
        Put16(file, 4);  // bits per pixel
        Put32(file, static_cast<uint32_t>(images[i].size()));
        Put32(file, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());

    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
