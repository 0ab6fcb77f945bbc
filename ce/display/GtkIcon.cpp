/*
 * Checks the image's size, then copies its RGBA bytes row by row into a new pixbuf, which the
 * caller owns and must unref.
 */
#include "display/GtkIcon.h"

#include <cstring>

namespace ce::display::gtk {

GdkPixbuf* PixbufFromIcon(const user::Icon& icon) {
    // The multiplication runs in size_t, so a large icon cannot overflow int; a 16x16 icon must
    // hold exactly 1024 bytes.
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height) * 4)
        return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height);
    if (pixbuf == nullptr) return nullptr;
    // A pixbuf's rows may be padded past width * 4.
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    size_t row = static_cast<size_t>(icon.width) * 4;
    for (int y = 0; y < icon.height; ++y)
        std::memcpy(pixels + static_cast<size_t>(y) * static_cast<size_t>(stride),
                    icon.rgba.data() + static_cast<size_t>(y) * row, row);
    return pixbuf;
}

}  // namespace ce::display::gtk
