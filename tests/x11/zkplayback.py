"""Helpers for the x11 playback tests: solid-colour clips, the colour on the screen, and the
real program driven as a user drives it (a mode line, the Play picture, keys)."""

import os
import subprocess
import tempfile
import time

import zkx11


def make_clip(directory, name, colour, seconds, size="320x240"):
    """A solid-colour Motion JPEG AVI, so a screenshot's centre tells which clip is on the screen."""
    path = os.path.join(directory, name)
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "color=c=%s:s=%s:r=25:d=%s" % (colour, size, seconds), "-c:v", "mjpeg",
                    "-q:v", "3", path], check=True)
    return path


def centre_colour():
    """'red', 'green', 'blue', 'white', 'black' or 'other' at the screen's centre."""
    w, h = zkx11.screen_size()
    return colour_at(w // 2, h // 2)


def colour_at(x, y):
    # xwd gets nothing while the screen changes size under it (a mode switch): look again.
    out = ""
    for _ in range(20):
        out = subprocess.run("xwd -root -silent | convert xwd:- -crop 1x1+%d+%d -depth 8 txt:-" % (x, y),
                             shell=True, capture_output=True, text=True).stdout
        if "(" in out:
            break
        time.sleep(0.05)
    r, g, b = [int(v) for v in out.splitlines()[-1].split("(")[1].split(")")[0].split(",")[:3]]
    for name, (cr, cg, cb) in {"red": (255, 0, 0), "green": (0, 128, 0), "blue": (0, 0, 255),
                               "white": (255, 255, 255), "black": (0, 0, 0)}.items():
        if abs(r - cr) < 60 and abs(g - cg) < 60 and abs(b - cb) < 60:
            return name
    return "other"


def frame_extents(wid):
    """The window manager's _NET_FRAME_EXTENTS of the window as text, "" without a frame."""
    out = zkx11.sh("xprop", "-id", str(wid), "_NET_FRAME_EXTENTS", check=False)
    return out.split("=")[1].strip() if "=" in out else ""


def outer_rect(wid):
    """(x, y, width, height) of the window with the window manager's frame around it. The client's
    place comes from xwininfo: xdotool's getwindowgeometry counts a reparenting window manager's
    frame offset twice."""
    info = dict(line.strip().split(":", 1) for line in zkx11.sh("xwininfo", "-id", str(wid)).splitlines()
                if ":" in line and "xwininfo" not in line)
    x, y = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
    w, h = int(info["Width"]), int(info["Height"])
    extents = frame_extents(wid)
    left, right, top, bottom = [int(v) for v in extents.split(",")] if extents else (0, 0, 0, 0)
    return x - left, y - top, w + left + right, h + top + bottom


class Program:
    """The real zukineo with a playlist, its main window and its accessibility tree."""

    def __init__(self, program, items, desktop):
        self.desktop = desktop
        self.proc = zkx11.start([*items], program=program)
        self.wid = zkx11.window_id()
        self.app = zkx11.accessible_app(self.proc.pid)
        time.sleep(0.5)

    def click(self, name):
        zkx11.click_accessible(zkx11.find_accessible(self.app, name))

    def play(self, mode="800x600(32)"):
        """Selects the mode and clicks Play; remembers the windowed bounds and border."""
        zkx11.select_line(self.app, "ScreenSize", mode)
        self.bounds = zkx11.geometry(self.wid)
        self.extents = frame_extents(self.wid)
        self.click("Play")

    def wait_mode(self, size, timeout=10):
        return zkx11.wait_for(lambda: zkx11.screen_size() == size, timeout, step=0.05,
                              what="screen %dx%d" % size)

    def playing(self):
        return zkx11.screen_size() == (800, 600)

    def windowed_again(self):
        try:
            self.wait_mode(self.desktop)
            zkx11.wait_for(lambda: zkx11.geometry(self.wid) == self.bounds, 5, what="old bounds")
            zkx11.wait_for(lambda: frame_extents(self.wid) == self.extents, 5, what="border")
            return True
        except AssertionError as error:
            print("   ", error, zkx11.geometry(self.wid), frame_extents(self.wid))
            return False

    def quit(self):
        if self.proc.poll() is None:
            zkx11.close_and_wait(self.proc, self.wid)


def kiosk_with_a_mode_not_offered(t, program, clip, picture, size):
    """A kiosk start whose --mode the display does not offer (the monitor was swapped overnight):
    the box that names the mode goes by itself about 5 s after it shows, and the clip, playing
    under it, fills the output at the size it has, without a switch, as soon as it has gone. The
    times count from the box, not from the start, which a loaded machine stretches. `picture()`
    gives what the audience sees, with corners_and_centre(); `size` is the output's size."""
    start = time.monotonic()
    errors = tempfile.TemporaryFile()
    proc = subprocess.Popen([program, "--play", "--loop", "--stretch", "--mode=1234x567", clip],
                            env=dict(os.environ), stdout=subprocess.DEVNULL, stderr=errors)
    box_seen = box_gone = filled = None
    while time.monotonic() - start < 15 and not (box_gone and filled):
        boxes = zkx11.visible_windows(zkx11.BOX_TITLE)
        now = time.monotonic() - start
        if boxes and box_seen is None:
            box_seen = now
        if box_seen is not None and not boxes and box_gone is None:
            box_gone = now
        if box_gone is not None and filled is None:
            looked = time.monotonic() - start  # what the picture shows was there by then
            if set(picture().corners_and_centre()) == {"red"}:
                filled = looked
        time.sleep(0.1)
    t.check(box_seen is not None, "a box names the mode")
    t.check(box_gone is not None and box_gone - box_seen <= 8.0,
            "the box goes by itself (seen at %s s, gone at %s s)" % (box_seen, box_gone))
    t.check(filled is not None and filled - box_gone <= 3.0,
            "the clip fills the output once the box has gone (gone at %s s, filled at %s s)" % (box_gone, filled))
    t.equal(zkx11.screen_size(), size, "the output keeps its mode")
    proc.terminate()
    t.equal(proc.wait(timeout=20), 0, "the show ends on SIGTERM")
    errors.seek(0)
    said = errors.read().decode(errors="replace")
    t.check(said.count("1234x567") == 1, "standard error names the mode once: %r" % said[-400:])
