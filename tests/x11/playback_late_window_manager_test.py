#!/usr/bin/python3
"""The window comes back after a show even when the window manager lags behind (a loaded
machine): openbox is stopped at points of the show, the show ends by a key, and openbox goes on
soon after. Afterwards the window has its old bounds and border, is not full screen, and stays
so. Without waiting for the window manager at the show's end, the window came back one frame
lower, or full screen over the desktop."""

import os
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zkplayback  # noqa: E402
import zkx11  # noqa: E402

zkx11.run_with_bus()
t = zkx11.Failures()
work = tempfile.mkdtemp(prefix="zk-late-wm-")
program = zkx11.isolated_program(work)
desktop = zkx11.screen_size()
white = zkplayback.make_clip(work, "white-long.avi", "white", 60)


def window_manager():
    """The openbox of this display."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.basename(os.readlink("/proc/%s/exe" % entry)) != "openbox":
                continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                if ("DISPLAY=" + os.environ["DISPLAY"]).encode() in f.read().split(b"\0"):
                    return int(entry)
        except OSError:
            pass
    raise AssertionError("no openbox on this display")


def full_screen(wid):
    return "_NET_WM_STATE_FULLSCREEN" in zkx11.sh("xprop", "-id", str(wid), "_NET_WM_STATE", check=False)


wm = window_manager()
p = zkplayback.Program(program, [white], desktop)
p.click("LoopPlayMode")
# Where openbox stops: once Play is clicked (it sees nothing of the show before its end), once the
# mode is switched, just before the key.
stops = ["after Play", "after the switch", "before the key"]
for show in range(int(os.environ.get("ZK_LATE_WM_ROUNDS", "3"))):
    for stop in stops:
        what = "%s, show %d" % (stop, show + 1)
        p.play()
        if stop == "after Play":
            os.kill(wm, signal.SIGSTOP)
        try:
            p.wait_mode((800, 600))
        except AssertionError:
            os.kill(wm, signal.SIGCONT)  # a switch that waits for the window manager: let it
            p.wait_mode((800, 600))
        if stop == "after the switch":
            os.kill(wm, signal.SIGSTOP)
        zkx11.barrier(p.wid)
        if stop == "before the key":
            os.kill(wm, signal.SIGSTOP)
        zkx11.sh("xdotool", "key", "a")
        # The window manager goes on while the program gives the window back.
        time.sleep(0.3)
        os.kill(wm, signal.SIGCONT)
        try:
            p.wait_mode(desktop)
        except AssertionError:
            # Stopped before it gave the show's window the focus, the key went elsewhere.
            zkx11.barrier(p.wid)
            zkx11.sh("xdotool", "key", "a")
            p.wait_mode(desktop)
        back = p.windowed_again()
        if back:
            time.sleep(1.0)  # nothing of the show may come late
        bounds, border = zkx11.geometry(p.wid), zkplayback.frame_extents(p.wid)
        t.check(back and bounds == p.bounds and border == p.extents and not full_screen(p.wid),
                "%s: the window has its old bounds and border, not full screen (%s, %s)" % (what, bounds, border))
        if full_screen(p.wid):
            # Out of it by hand, so that the next show starts from a window.
            zkx11.sh("wmctrl", "-i", "-r", hex(p.wid), "-b", "remove,fullscreen", check=False)
os.kill(wm, signal.SIGCONT)
p.quit()
t.finish()
