"""What the GTK tests' screen-reader checks share: waits on AT-SPI, the tree of an
application, and the running program found by its name on the accessibility bus."""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

WAIT = 30  # seconds: generous, the machine may be busy


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def pump():
    """Delivers the AT-SPI events that have arrived."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait(what, check):
    """check() returns None when it holds, else why not; waits for it to hold."""
    deadline = time.monotonic() + WAIT
    why = "never checked"
    while time.monotonic() < deadline:
        pump()
        why = check()
        if why is None:
            return
        time.sleep(0.05)
    fail("timed out waiting for %s: %s" % (what, why))


def walk(node, depth=0):
    if node is None or depth > 20:
        return
    yield node
    for i in range(node.get_child_count()):
        yield from walk(node.get_child_at_index(i), depth + 1)


def find_app(name):
    """The application of this name, once it shows a window."""
    found = []

    def check():
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == name and app.get_child_count() > 0:
                found.append(app)
                return None
        return "no application %r with a window on the accessibility bus" % name
    wait("the application", check)
    return found[0]
