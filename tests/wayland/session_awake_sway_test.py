#!/usr/bin/python3
"""The session stays awake under sway during a show of the real program on Xwayland:
`swayidle -w timeout 3 …` does not fire while a show stands, in an emulated mode (the window out
of the window manager's hands) and at the output's own size (a managed full-screen window), and
fires again once the show has ended, by a key or by a `kill -9` of the program."""

import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "x11"))
import zkplayback  # noqa: E402
import zkwayland  # noqa: E402
import zkx11  # noqa: E402

# A Wayland session without a session bus, as sway starts one: only the compositor can help.
os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)

t = zkx11.Failures()
work = tempfile.mkdtemp(prefix="zk-awake-sway-")
program = zkx11.isolated_program(work)
output = zkx11.screen_size()
red = zkplayback.make_clip(work, "red.avi", "red", 60)


class Idle:
    """swayidle with a timeout of 3 s whose command writes a line into a file each time it fires."""

    def __init__(self):
        self.log = tempfile.NamedTemporaryFile(dir=work, delete=False).name
        self.proc = subprocess.Popen(["swayidle", "-w", "timeout", "3", "echo fired >> " + self.log],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def fired(self):
        with open(self.log) as f:
            return f.read().count("fired")

    def fires_within(self, seconds):
        try:
            zkx11.wait_for(self.fired, seconds, step=0.2, what="swayidle's timeout")
            return True
        except AssertionError:
            return False

    def quiet_for(self, seconds):
        before = self.fired()
        time.sleep(seconds)
        return self.fired() == before

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def show(mode):
    """A show of the red clip in `mode`, once its window stands at the show's place."""
    proc = zkx11.start(["--play", "--loop", "--mode=%dx%d" % mode, red], program=program)
    wid = zkx11.window_id()
    zkx11.wait_for(lambda: zkwayland.window(wid)[:4] == (0, 0) + mode, 20, step=0.2, what="the show's window")
    time.sleep(0.5)
    return proc, wid


def close(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


# With nothing running, the session goes idle after 3 s: the test sees it.
idle = Idle()
t.check(idle.fires_within(8), "swayidle fires on an idle session")
idle.stop()


def user_activity():
    """A key that leaves the show running (an arrow): the session's idle time counts from here."""
    zkx11.sh("wtype", "-s", "400", "-k", "Left")


# swayidle runs from the session's start, as a sway configuration starts it; the show may take
# longer than its timeout to start, so a key the show ignores counts the idle time from there.
for mode, label in (((800, 600), "800x600"), (output, "desktop size")):
    idle = Idle()
    proc, wid = show(mode)
    user_activity()
    t.check(idle.quiet_for(8), label + ": swayidle does not fire during the show")
    zkwayland.type_text("a")
    zkx11.wait_for(lambda: not zkwayland.window(wid)[4] and zkwayland.window(wid)[:4] != (0, 0) + mode, 20,
                   step=0.2, what="the window back")
    t.check(idle.fires_within(8), label + ": swayidle fires again after the show")
    idle.stop()
    close(proc)

# A program killed during a show: the compositor drops the inhibitor with its connection.
idle = Idle()
proc, wid = show((800, 600))
user_activity()
t.check(idle.quiet_for(5), "kill -9: swayidle does not fire during the show")
proc.send_signal(signal.SIGKILL)
proc.wait(timeout=10)
t.check(idle.fires_within(8), "kill -9: swayidle fires again after the program was killed during a show")
idle.stop()

t.finish()
