#!/usr/bin/env python3
"""e2e.gtk-atspi, the screen reader's side: finds the running program through
AT-SPI; checks that its window is a dialog whose text (the label) a screen
reader reads with it, as its description or its first text; reads the label
and the button, presses the button through the Action interface and waits for
the label to follow, with the events a screen reader hears it by.
  gtk-atspi.py APP_NAME  (prints what it found; exit 0 when all checks hold)"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from atspi_tree import fail, find_app, wait, walk  # noqa: E402


# The title bar's own widgets, where GTK draws it (on Wayland): not the dialog's.
TITLE_BAR = ("Close", "Tarnvale", "")


def controls(app):
    labels, buttons = [], []
    for node in walk(app):
        role = node.get_role()
        if node.get_name() in TITLE_BAR:
            continue
        if role == Atspi.Role.LABEL:
            labels.append(node)
        elif role == Atspi.Role.PUSH_BUTTON:
            buttons.append(node)
    return labels, buttons


def label_reads(app, text):
    wait("the label to read %r" % text,
         lambda: None if text in [label.get_name() for label in controls(app)[0]] else "not yet")


def first_text(window):
    """The first node below the window with a text, as a screen reader finds it."""
    for node in walk(window):
        if node is not window and node.get_role() in (Atspi.Role.LABEL, Atspi.Role.STATIC):
            return node.get_name()
    return None


app = find_app(sys.argv[1])
label_reads(app, "WiFi is enabled.")
windows = [app.get_child_at_index(i) for i in range(app.get_child_count())]
print("windows:", [(w.get_role_name(), w.get_name()) for w in windows])
if len(windows) != 1 or windows[0].get_role() != Atspi.Role.DIALOG:
    fail("expected one window of role dialog, found %r" % [w.get_role_name() for w in windows])
dialog = windows[0]
if dialog.get_name() != "Tarnvale":
    fail("the dialog is named %r" % dialog.get_name())
# A screen reader reads the dialog's description, or else its first text, with
# its title. (On Wayland GTK draws the title bar itself: its title comes first.)
print("description: %r, first text: %r" % (dialog.get_description(), first_text(dialog)))
if "WiFi is enabled." not in (dialog.get_description(), first_text(dialog)):
    fail("the label is neither the dialog's description nor its first text")

labels, buttons = controls(app)
print("labels:", [label.get_name() for label in labels])
print("buttons:", [button.get_name() for button in buttons])
if [button.get_name() for button in buttons] != ["Disable"]:
    fail("expected one button named 'Disable'")
label = next(label for label in labels if label.get_name() == "WiFi is enabled.")

heard = []
listener = Atspi.EventListener.new(lambda event: heard.append((event.type, event.source)))
for kind in ("object:property-change:accessible-name", "object:text-changed"):
    listener.register(kind)

button = buttons[0]
if Atspi.Action.get_n_actions(button) < 1:
    fail("the button has no action")
if not Atspi.Action.do_action(button, 0):
    fail("the button's action was refused")
label_reads(app, "WiFi is disabled.")
_, buttons = controls(app)
if [button.get_name() for button in buttons] != ["Enable"]:
    fail("after the press the button reads %r" % [b.get_name() for b in buttons])
wait("the dialog's description or first text to follow",
     lambda: None if "WiFi is disabled." in (dialog.get_description(), first_text(dialog)) else "not yet")


def label_heard(kind):
    return None if any(t.startswith(kind) and source == label for t, source in heard) else "not heard yet"


wait("the label's name-change event", lambda: label_heard("object:property-change:accessible-name"))
wait("the label's text-changed event", lambda: label_heard("object:text-changed"))
print("after the press: 'WiFi is disabled.' and 'Enable', the label's events heard, the description follows")
