#!/usr/bin/env python3
"""e2e.gtk-layout, the desktop's text settings under a running dialog: through a
settings daemon (xsettingsd) the desktop's font grows from 10 to 20 points, then
its DPI from 96 to 144. Each time the dialog must grow with them, while it is
open, and then no widget may overlap another or leave the window, and every text
must be whole: the label's text inside the label (a wrapped label grows into the
button), the button's text (measured with Pango in the same font) inside the
button. Allocations come from AT-SPI's extents, never from pixels.
  gtk-layout.py APP_NAME XSETTINGSD_CONFIG XSETTINGSD_PID
With WxH last, only checks a program started at the last settings: whole, and of
the size the running one ended at."""
import os
import signal
import sys

import gi

gi.require_version("Atspi", "2.0")
gi.require_version("Pango", "1.0")
gi.require_version("PangoCairo", "1.0")
from gi.repository import Atspi, Pango, PangoCairo  # noqa: E402

from atspi_tree import fail, find_app, wait, walk  # noqa: E402

TEMPLATE_POINTS = 8
SCREEN = Atspi.CoordType.SCREEN

app_name, config, daemon = sys.argv[1], sys.argv[2], int(sys.argv[3])


def desktop(dpi, font):
    with open(config, "w") as out:
        out.write("Xft/DPI %d\nGtk/FontName \"%s\"\n" % (dpi * 1024, font))
    os.kill(daemon, signal.SIGHUP)


def box(node):
    e = Atspi.Component.get_extents(node, SCREEN)
    return (e.x, e.y, e.x + e.width, e.y + e.height)


def inside(inner, outer):
    return (outer[0] <= inner[0] and outer[1] <= inner[1] and inner[2] <= outer[2] and inner[3] <= outer[3])


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def text_size(text, family, points, dpi):
    fonts = PangoCairo.FontMap.get_default()
    fonts.set_resolution(dpi)
    layout = Pango.Layout.new(fonts.create_context())
    layout.set_font_description(Pango.FontDescription.from_string("%s %.1f" % (family, points)))
    layout.set_text(text, -1)
    size = layout.get_pixel_size()
    return size.width, size.height


def find_dialog():
    return find_app(app_name).get_child_at_index(0)


def layout_holds(dialog, dpi, desktop_points, least):
    """None when the dialog is at least `least` (w, h) and laid out whole, else why not."""
    nodes = list(walk(dialog))
    labels = [n for n in nodes if n.get_role() == Atspi.Role.LABEL]
    buttons = [n for n in nodes if n.get_role() == Atspi.Role.PUSH_BUTTON]
    if len(labels) != 1 or len(buttons) != 1:
        return "expected a label and a button"
    window, label, button = box(dialog), box(labels[0]), box(buttons[0])
    size = (window[2] - window[0], window[3] - window[1])
    if size[0] < least[0] or size[1] < least[1]:
        return "the dialog is %dx%d, expected at least %dx%d" % (size + least)
    for name, b in (("label", label), ("button", button)):
        if not inside(b, window):
            return "the %s %r is not inside the window %r" % (name, b, window)
    if overlap(label, button):
        return "the label %r runs into the button %r" % (label, button)
    count = Atspi.Text.get_character_count(labels[0])
    r = Atspi.Text.get_range_extents(labels[0], 0, count, SCREEN)
    text = (r.x, r.y, r.x + r.width, r.y + r.height)
    if not inside(text, label):
        return "the label's text %r is cut by the label %r" % (text, label)
    points = TEMPLATE_POINTS * desktop_points / 10
    width, height = text_size(buttons[0].get_name(), "Sans", points, dpi)
    if width + 8 > button[2] - button[0] or height > button[3] - button[1]:
        return "the button's text needs %dx%d (and 4 px each side), the button is %r" % (width, height, button)
    centre = (window[0] + window[2]) / 2
    for name, b in (("label", label), ("button", button)):
        if abs((b[0] + b[2]) / 2 - centre) > 3:
            return "the %s %r is not centred in the window %r" % (name, b, window)
    return None


def size_of(dialog):
    b = box(dialog)
    return b[2] - b[0], b[3] - b[1]


dialog = find_dialog()
if len(sys.argv) > 4:
    # A program started at the settings the last run ended with: laid out as that
    # one was laid out again.
    dpi, points, expected = 144, 20, tuple(int(v) for v in sys.argv[4].split("x"))
    wait("the dialog at %d dpi and %d points" % (dpi, points), lambda: layout_holds(dialog, dpi, points, expected))
    if any(abs(a - b) > 2 for a, b in zip(size_of(dialog), expected)):
        fail("started at %d dpi and %d points the dialog is %dx%d; laid out again while open, %dx%d"
             % ((dpi, points) + size_of(dialog) + expected))
    print("started at 144 dpi, Sans 20: %dx%d" % size_of(dialog))
    sys.exit(0)

wait("the dialog at 96 dpi and 10 points", lambda: layout_holds(dialog, 96, 10, (1, 1)))
w, h = size_of(dialog)
print("96 dpi, Sans 10: %dx%d" % (w, h))
for dpi, points, growth in [(96, 20, 1.8), (144, 20, 1.4)]:
    desktop(dpi, "Sans %d" % points)
    least = (int(w * growth), int(h * growth))
    wait("the dialog to follow %d dpi and %d points" % (dpi, points),
         lambda: layout_holds(dialog, dpi, points, least))
    w, h = size_of(dialog)
    print("%d dpi, Sans %d: %dx%d" % (dpi, points, w, h))
print("size %dx%d" % (w, h))
