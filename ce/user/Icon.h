// Icons: what an HICON stands for, the handles, and the readers of icon
// resources behind LoadImageW. Internal to the CE layer; displays draw icons
// through LookupIcon.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ce::user {

struct Icon {
    int width = 0;
    int height = 0;
    // Four bytes a pixel, red, green, blue, alpha (0 transparent, 255 opaque);
    // rows from the top. Straight, not premultiplied, alpha.
    std::vector<uint8_t> rgba;
};

// Icon handles carry a slot and a generation: never null, and a destroyed
// handle never reaches an icon made later. All of these are thread-safe.
HICON CreateIconHandle(std::shared_ptr<const Icon> icon);
// The icon behind a live handle, or null. The icon stays valid while held,
// even if the handle is destroyed meanwhile.
std::shared_ptr<const Icon> LookupIcon(HICON icon);
bool DestroyIconHandle(HICON icon);
size_t LiveIconCount();

// One entry of an icon group (RT_GROUP_ICON).
struct IconGroupEntry {
    int width = 0;  // 256 where the directory says 0
    int height = 0;
    int bitCount = 0;
    WORD id = 0;  // the RT_ICON ordinal of the image
};

// Reads an icon group's directory; false when it is damaged (reserved or type
// fields wrong, no entries, entries past the end).
bool ReadIconGroup(const BYTE* data, size_t size, std::vector<IconGroupEntry>& entries);

// The entry that best fits cx x cy: the least |width - cx| + |height - cy|,
// then a larger image over a smaller one (scaling down keeps detail), then the
// most colours, then the first. Entries must not be empty.
size_t ChooseIconEntry(const std::vector<IconGroupEntry>& entries, int cx, int cy);

// Decodes one RT_ICON image: a BITMAPINFOHEADER DIB of 1, 4, 8, 24 or 32 bits
// per pixel (BI_RGB), its height doubled, followed by the XOR bitmap and the
// AND mask. Pixels under a set mask bit are transparent; 32-bit images with
// any alpha use their alpha instead. False (ERROR_INVALID_DATA) when the image
// is damaged or of a kind not read here (PNG, compressed, other headers).
bool DecodeIconImage(const BYTE* data, size_t size, Icon& icon);

// The icon scaled to cx x cy, nearest neighbour; the same icon if it fits.
Icon ScaleIcon(const Icon& icon, int cx, int cy);

}  // namespace ce::user
