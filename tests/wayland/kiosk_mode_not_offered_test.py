#!/usr/bin/python3
"""A kiosk start with a --mode that sway's Xwayland does not offer (a monitor swapped overnight):
the box that says so closes itself, and the show fills the output at its own size."""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "x11"))
import zkplayback  # noqa: E402
import zkwayland  # noqa: E402
import zkx11  # noqa: E402

# A Wayland session without a session bus, as sway and cage start one.
os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)

t = zkx11.Failures()
work = tempfile.mkdtemp(prefix="zk-wayland-kiosk-mode-")
program = zkx11.isolated_program(work)
red = zkplayback.make_clip(work, "red.avi", "red", 60)
zkplayback.kiosk_with_a_mode_not_offered(t, program, red, zkwayland.Picture, zkx11.screen_size())
shutil.rmtree(work, ignore_errors=True)
t.finish()
