// Pure geometry and text of the GTK display, kept apart from GTK so it can be
// tested alone: how CE pixels become the desktop's (logical) pixels.
//
// One CE pixel is `scale` desktop pixels. The scale is 1 where the desktop's
// font at the template's size fits the template's dialog units, and grows in
// eighths where it is larger (a high-DPI font setting), so every text keeps
// the room its rectangle gave it. GDK_SCALE needs nothing here: GTK applies it
// below the logical pixels.
#pragma once

#include <windows.h>

#include <string>

namespace ce::display::gtk {

struct Scale {
    int eighths = 8;  // 8: one CE pixel is one desktop pixel
};

// The scale for a font whose line is `lineHeight` and average character
// `charWidth` desktop pixels (in 1/1024ths, Pango units) where the template's
// dialog units are `base` CE pixels: the least number of eighths, at least 8
// and at most 64, at which both fit.
Scale LayoutScale(int lineHeight, int charWidth, SIZE base);

// Edges scaled and rounded to the nearest pixel (halves away from zero), so
// rectangles that share an edge in CE pixels share it on the desktop.
RECT ScaleRect(const RECT& rect, Scale scale);
// Desktop pixels back to CE pixels, rounding down (a CE screen never pokes out).
LONG ToCe(LONG desktop, Scale scale);

// A child's rectangle on the desktop, relative to its top-level window's
// client area (`client`, CE screen coordinates); both are scaled as edges.
RECT ChildRect(const RECT& child, const RECT& client, Scale scale);

// The size (Pango units, 1/1024 point) a template font of `templatePoints`
// gets on a desktop whose font is `desktopSize` Pango units: scaled as the
// desktop's font is against GTK's default of 10 points, so a larger desktop
// text makes the dialog's text larger too (and the whole dialog, by the scale
// it then measures). A desktop font without a size leaves the template's.
int ControlFontSize(int templatePoints, int desktopSize);
// A font size as CSS reads it in every locale: "9.6pt".
std::string CssPoints(int pangoSize);

// A window's width on the desktop: its client width, or more where its title
// (`titleWidth` desktop pixels, in the title bar's font, whose line is
// `lineHeight`) would not fit beside a window manager's icon and buttons; the
// controls keep their places, centred in the extra width (`offset`).
struct TitleRoom {
    LONG width;
    LONG offset;
};
TitleRoom RoomForTitle(LONG clientWidth, LONG titleWidth, LONG lineHeight);

// A static control's horizontal alignment (0 left, 0.5 centre, 1 right) from
// its SS_ style; false for the kinds that show no text (icons, frames).
bool StaticAlignment(LONG style, float* xalign);

// A control's text as GTK shows it: UTF-8, the '&' mnemonic marks removed
// ("&&" is one '&'), unless `noPrefix`.
std::string ControlText(const std::u16string& text, bool noPrefix);

}  // namespace ce::display::gtk
