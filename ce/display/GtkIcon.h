// The layer's icon images as GdkPixbufs (the window's icon list).
#pragma once

#include "user/Icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace ce::display::gtk {

// A new RGBA pixbuf with the icon's pixels (straight alpha, as both keep it);
// null for an empty icon or one whose pixels do not match its size.
GdkPixbuf* PixbufFromIcon(const user::Icon& icon);

}  // namespace ce::display::gtk
