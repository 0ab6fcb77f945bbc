// icon-png: writes the application icon (res/tarnvale.ico, icon group
// IDI_APP_ICON) as a PNG, the way the CE layer's displays see it, so that the
// desktop's icons come from the same decoder and cannot drift from the window's.
//
//   icon-png SIZE OUTPUT.png
//
// A build-time tool: it embeds the program's resources and loads the icon with
// LoadImageW at SIZE x SIZE (the nearest image of the group, scaled if needed).
#include <windows.h>

#include "resource.h"

#include "user/Icon.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool WritePng(const ce::user::Icon& icon, const char* path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(icon.width);
    image.height = static_cast<png_uint_32>(icon.height);
    image.format = PNG_FORMAT_RGBA;
    std::string temporary = std::string(path) + ".tmp";
    if (!png_image_write_to_file(&image, temporary.c_str(), 0, icon.rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "icon-png: %s: %s\n", temporary.c_str(), image.message);
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path) != 0) {
        std::perror(path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: icon-png SIZE OUTPUT.png\n");
        return 2;
    }
    int size = std::atoi(argv[1]);
    if (size <= 0 || size > 1024) {
        std::fprintf(stderr, "icon-png: bad size '%s'\n", argv[1]);
        return 2;
    }
    HICON handle = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON, size, size, 0));
    auto icon = ce::user::LookupIcon(handle);
    if (!icon) {
        std::fprintf(stderr, "icon-png: no icon %d in the resources (error %lu)\n", IDI_APP_ICON,
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    bool written = WritePng(*icon, argv[2]);
    DestroyIcon(handle);
    return written ? 0 : 1;
}
