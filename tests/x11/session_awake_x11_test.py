#!/usr/bin/python3
"""The X screen saver during a show, on the real program: with `xset s 3` the saver does not start
while a show stands, and starts again once the show has ended, by a key or by a `kill -9` of the
program in the middle of it. The user's saver settings are the same afterwards. mpv is told to
leave the saver alone, so what holds it off here is the program's own hold."""

import ctypes
import ctypes.util
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zkx11  # noqa: E402
import zkplayback  # noqa: E402

t = zkx11.Failures()
work = tempfile.mkdtemp(prefix="zk-awake-x11-")
desktop = zkx11.screen_size()
clip = zkplayback.make_clip(work, "white.avi", "white", 30)


class SaverInfo(ctypes.Structure):
    _fields_ = [("window", ctypes.c_ulong), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong), ("eventMask", ctypes.c_ulong)]


x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
xss = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xss"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(SaverInfo)]
display = x11.XOpenDisplay(None)
SAVER_ON = 1  # ScreenSaverOn


def saver_on():
    info = SaverInfo()
    if not xss.XScreenSaverQueryInfo(display, x11.XDefaultRootWindow(display), ctypes.byref(info)):
        raise AssertionError("no MIT-SCREEN-SAVER extension")
    return info.state == SAVER_ON


def saver_settings():
    """The Screen Saver lines of `xset q`: timeout, cycle, blanking, exposures."""
    lines = zkx11.sh("xset", "q").splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("Screen Saver:"))
    return [line.strip() for line in lines[start + 1:start + 3]]


def saver_stays_off(seconds):
    """True when the saver has not started for that long (looked at every 0.2 s)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if saver_on():
            return False
        time.sleep(0.2)
    return True


def saver_starts(within):
    try:
        zkx11.wait_for(saver_on, within, step=0.2, what="the screen saver")
        return True
    except AssertionError:
        return False


class Show:
    """A kiosk start of a copy of the program in a folder of its own: the show stands once the
    display has switched."""

    def __init__(self, name):
        program = zkx11.isolated_program(os.path.join(work, name))
        self.proc = zkx11.start(["--play", "--loop", "--mode=800x600", clip], program=program)
        zkx11.wait_for(lambda: zkx11.screen_size() == (800, 600), 20, step=0.05, what="the show's switch")
        zkx11.wait_for(lambda: zkplayback.centre_colour() == "white", 10, step=0.1, what="the first picture")

    def end_with_key(self):
        zkx11.sh("xdotool", "key", "q")
        zkx11.wait_for(lambda: zkx11.screen_size() == desktop, 10, step=0.05, what="the desktop mode")

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait(timeout=10)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def saver_after(seconds):
    """The saver set to start after that many idle seconds, its idle time counted from now."""
    zkx11.sh("xset", "s", str(seconds), "0")
    zkx11.sh("xset", "s", "reset")


try:
    # With nothing running the saver starts after its 3 s: the test sees it.
    saver_after(3)
    settings = saver_settings()
    t.check(saver_starts(8), "the saver starts on an idle desktop")

    # The saver is off while a program starts (a loaded machine may take seconds), and set to
    # 3 s once the show stands.
    saver_after(0)
    show = Show("key")
    saver_after(3)
    t.check(not saver_on(), "no saver at the start of the show")
    t.check(saver_stays_off(8), "the saver does not start during the show")
    show.end_with_key()
    t.check(saver_starts(8), "the saver starts again after the show")
    t.equal(saver_settings(), settings, "the saver's settings after the show")
    zkx11.sh("xset", "s", "reset")
    t.check(saver_starts(8), "the saver starts again with the program's window open")
    show.close()

    # A show whose program is killed: the server lets go with its connection.
    saver_after(0)
    show = Show("kill")
    saver_after(3)
    t.check(saver_stays_off(5), "the saver does not start during the second show")
    show.kill()
    zkx11.wait_for(lambda: zkx11.screen_size() == desktop, 10, step=0.05, what="the watchdog's put-back")
    t.check(saver_starts(8), "the saver starts again after a kill -9 during a show")
    t.equal(saver_settings(), settings, "the saver's settings after the kill")
    show.close()
finally:
    zkx11.sh("xset", "s", "reset", check=False)
t.finish()
