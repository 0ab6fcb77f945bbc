#!/usr/bin/env python3
"""e2e.gtk-atspi, the screen reader's side: finds the running program through
AT-SPI, reads its label and button, presses the button through the Action
interface and waits for the label to follow.
  gtk-atspi.py APP_NAME  (prints what it found; exit 0 when all checks hold)"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def walk(node, depth=0):
    if node is None or depth > 20:
        return
    yield node
    for i in range(node.get_child_count()):
        yield from walk(node.get_child_at_index(i), depth + 1)


def find_app(name, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == name:
                return app
        time.sleep(0.1)
    fail("no application named %r on the accessibility bus" % name)


def controls(app):
    labels, buttons = [], []
    for node in walk(app):
        role = node.get_role()
        if role == Atspi.Role.LABEL:
            labels.append(node)
        elif role == Atspi.Role.PUSH_BUTTON:
            buttons.append(node)
    return labels, buttons


def wait_for_label(app, text, seconds=10):
    deadline = time.monotonic() + seconds
    names = []
    while time.monotonic() < deadline:
        labels, _ = controls(app)
        names = [label.get_name() for label in labels]
        if text in names:
            return
        time.sleep(0.05)
    fail("the label never read %r (labels: %r)" % (text, names))


app = find_app(sys.argv[1])
wait_for_label(app, "WiFi is enabled.")
labels, buttons = controls(app)
print("labels:", [label.get_name() for label in labels])
print("buttons:", [button.get_name() for button in buttons])
if [button.get_name() for button in buttons] != ["Disable"]:
    fail("expected one button named 'Disable'")
button = buttons[0]
if Atspi.Action.get_n_actions(button) < 1:
    fail("the button has no action")
if not Atspi.Action.do_action(button, 0):
    fail("the button's action was refused")
wait_for_label(app, "WiFi is disabled.")
_, buttons = controls(app)
if [button.get_name() for button in buttons] != ["Enable"]:
    fail("after the press the button reads %r" % [b.get_name() for b in buttons])
print("after the press: 'WiFi is disabled.' and 'Enable'")
