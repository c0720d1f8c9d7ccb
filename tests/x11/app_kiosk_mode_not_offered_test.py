#!/usr/bin/python3
"""A kiosk start with a --mode the display does not offer (a monitor swapped overnight), on Xorg:
nobody is there to click, so the box that says so closes itself, and the show plays at the
output's own size."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wayland"))
import zkplayback  # noqa: E402
import zkwayland  # noqa: E402
import zkx11  # noqa: E402

t = zkx11.Failures()
work = tempfile.mkdtemp(prefix="zk-kiosk-mode-")
program = zkx11.isolated_program(os.path.join(work, "program"))
red = zkplayback.make_clip(work, "red.avi", "red", 60)
shot = os.path.join(work, "screen.png")


def picture():
    zkx11.screenshot(shot)
    return zkwayland.Picture(shot)


zkplayback.kiosk_with_a_mode_not_offered(t, program, red, picture, zkx11.screen_size())
shutil.rmtree(work, ignore_errors=True)
t.finish()
