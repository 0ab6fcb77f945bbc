// The icon decoder and scaler: any RT_ICON image decodes to exactly width x
// height pixels or is refused, and scales to any size asked for.
#include "user/Icon.h"

#include <algorithm>
#include <memory>

#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const int cx = static_cast<int>(in.Number(300));
    const int cy = static_cast<int>(in.Number(300));
    const uint8_t groupSize = in.Byte();
    std::vector<uint8_t> group = in.Bytes(groupSize);
    std::vector<ce::user::IconGroupEntry> entries;
    if (ce::user::ReadIconGroup(group.data(), group.size(), entries)) {
        FUZZ_CHECK(!entries.empty(), "a group without entries was read");
        FUZZ_CHECK(ce::user::ChooseIconEntry(entries, cx, cy) < entries.size(),
                   "the chosen entry is not in the group");
    }
    // An exact-size copy: a read past the image shows under ASan.
    std::vector<uint8_t> image = in.Rest();
    std::unique_ptr<uint8_t[]> copy(new uint8_t[image.size()]);
    std::copy(image.begin(), image.end(), copy.get());
    ce::user::Icon icon;
    if (!ce::user::DecodeIconImage(copy.get(), image.size(), icon)) return 0;
    FUZZ_CHECK(icon.width > 0 && icon.height > 0, "an empty icon");
    FUZZ_CHECK(icon.rgba.size() == static_cast<size_t>(icon.width) * icon.height * 4,
               "pixels do not match the size");
    if (cx > 0 && cy > 0) {
        ce::user::Icon scaled = ce::user::ScaleIcon(icon, cx, cy);
        FUZZ_CHECK(scaled.width == cx && scaled.height == cy, "scaled to another size");
        FUZZ_CHECK(scaled.rgba.size() == static_cast<size_t>(cx) * cy * 4, "scaled pixels");
    }
    return 0;
}
