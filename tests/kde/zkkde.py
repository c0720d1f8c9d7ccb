"""Helpers for the KDE tests (KWin 5.27's Wayland session through tools/with-kde): what KWin
composited, keys and clicks, all through the dummy Xorg that holds KWin's window
(ZK_KDE_OUTER_DISPLAY): xdotool there reaches KWin's window under the pointer, which hands the
input to the focused client, and a screenshot of that display's root window is KWin's output. The
x11 tier's helpers start the program and find its windows; the wayland tier's read a picture and
an X window's place."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "x11"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wayland"))
import zkwayland  # noqa: E402

OUTER = os.environ["ZK_KDE_OUTER_DISPLAY"]
CENTRE = (800, 450)  # KWin's window fills the outer display


def outer(*args):
    return subprocess.run(list(args), env=dict(os.environ, DISPLAY=OUTER), check=True, capture_output=True,
                          text=True, timeout=30).stdout


def picture(keep=None):
    """What KWin shows now (zkwayland.Picture); `keep` names a file to keep it in."""
    with tempfile.NamedTemporaryFile(suffix=".png") as shot:
        outer("import", "-window", "root", keep or shot.name)
        return zkwayland.Picture(keep or shot.name)


def key(name="a"):
    """A key typed on KWin's keyboard, with the pointer over KWin's window."""
    outer("xdotool", "mousemove", str(CENTRE[0]), str(CENTRE[1]), "key", name)


def click(x=CENTRE[0], y=CENTRE[1]):
    """A click of the left button at (x, y) of the output."""
    outer("xdotool", "mousemove", str(x), str(y), "click", "1")
