#!/usr/bin/python3
"""Full-screen playback on a Wayland desktop: the real program on sway's Xwayland, real libmpv.

Xwayland emulates a display mode for the program alone and the compositor scales the show's
window to fill the output, so the audience sees the picked mode's picture stretched over the
whole output while the X screen keeps its size. Clips are solid colours."""

import os
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "x11"))
import zkplayback  # noqa: E402
import zkwayland  # noqa: E402
import zkx11  # noqa: E402

# A Wayland session without a session bus, as sway and cage start one.
os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)

t = zkx11.Failures()
work = tempfile.mkdtemp(prefix="zk-wayland-")
program = zkx11.isolated_program(work)
output = zkx11.screen_size()
red = zkplayback.make_clip(work, "red.avi", "red", 60)
shots = os.path.join(zkx11.BUILD_DIR or work, "screenshots")
os.makedirs(shots, exist_ok=True)


def wait_for(predicate, what, timeout=20.0):
    try:
        return zkx11.wait_for(predicate, timeout, step=0.2, what=what)
    except AssertionError as error:
        print("   ", error)
        return None


def show(mode, extra=()):
    """Starts a show of the red clip in `mode`; the process and the main window's id."""
    proc = zkx11.start(["--play", "--mode=%dx%d" % mode, *extra, red], program=program)
    return proc, zkx11.window_id()


def settled(wid, still=1.5, timeout=15.0):
    """The window's place once it has not changed for `still` seconds."""
    deadline = time.monotonic() + timeout
    last, since = zkwayland.window(wid), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.2)
        now = zkwayland.window(wid)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= still:
            break
    return last


def back_whole(proc, wid, shown, label, screen=None):
    """A key ends the show; the window leaves the show's place `shown` = (x, y, w, h) and comes
    back managed, and the compositor shows all of it. The X screen keeps its size (`screen`,
    the output's by default)."""
    zkwayland.type_text("a")
    placed = wait_for(lambda: not zkwayland.window(wid)[4] and zkwayland.window(wid)[:4] != shown
                      and zkwayland.window(wid), label + ": the window is managed again")
    t.check(placed is not None, label + ": a key ends the show")
    t.check(proc.poll() is None, label + ": the program goes on after the show")
    if placed is None:
        # Where the key may have gone, for the next look at a failure: sway's focus, the X
        # server's, and the show's window (still over the output, still out of sway's hands?).
        try:
            print("    sway's focus %s, X focus %s, the show's window %s" % (
                zkwayland.focused_node(), zkx11.sh("xdotool", "getwindowfocus").strip(), zkwayland.window(wid)))
        except Exception as error:  # the look itself must not end the test
            print("    could not look where the key went:", error)
        return
    # The window asks for its old bounds first and the window manager answers: the place that
    # stays is the one to look at.
    x, y, w, h, _ = settled(wid)
    t.check(w > 400 and h > 300, "%s: the window has the room the window manager gives it (%dx%d)" % (label, w, h))
    # The panel's word pictures have some black of their own; a window drawn only in part is
    # mostly black.
    whole = wait_for(lambda: zkwayland.Picture().black_share((x, y, w, h)) < 0.1,
                     label + ": no black in the window", timeout=10)
    share = zkwayland.Picture().black_share((x, y, w, h))
    t.check(whole is not None, "%s: the compositor shows the whole window drawn (%.0f%% black)"
            % (label, share * 100))
    if whole is None:
        keep = os.path.join(work, label.replace(" ", "-") + ".png")
        zkx11.sh("grim", keep)
        print("    the compositor's picture:", keep, "window", (x, y, w, h))
    t.equal(zkx11.screen_size(), screen or output, label + ": the X screen kept its size")


def end(proc, label):
    proc.send_signal(signal.SIGTERM)
    try:
        code = proc.wait(timeout=30)
    except Exception:
        proc.kill()
        code = None
    t.equal(code, 0, label + ": SIGTERM ends the program with 0")
    leftover = wait_for(lambda: not zkwayland.autolaunched_buses(), label + ": no bus daemon left", timeout=5)
    t.check(leftover is not None, label + ": no dbus-launch is left behind without a session bus")
    for pid in zkwayland.autolaunched_buses():
        os.kill(pid, signal.SIGTERM)


# A smaller mode, stretched: the movie fills the mode, and the compositor scales the mode to the
# output. Xwayland scales only the program's window that has exactly the mode's size at the
# output's place.
proc, wid = show((800, 600), ["--stretch"])
placed = wait_for(lambda: zkwayland.window(wid)[:4] == (0, 0, 800, 600), "the window at the mode's size")
t.check(placed is not None, "800x600: the show's window has the mode's size at the output's place")
filled = wait_for(lambda: zkwayland.Picture().corners_and_centre() == ["red"] * 5, "red over the output")
t.check(filled is not None, "800x600: the movie fills the output, corners and centre (%s)"
        % zkwayland.Picture().corners_and_centre())
t.equal(zkx11.screen_size(), output, "800x600: the X screen keeps its size")
back_whole(proc, wid, (0, 0, 800, 600), "800x600")
end(proc, "800x600")

# The output's own size: nothing to emulate, the window manager makes the window full screen;
# the clip stands unscaled in the middle.
proc, wid = show(output)
placed = wait_for(lambda: zkwayland.window(wid)[:4] == (0, 0) + output, "the window over the output")
t.check(placed is not None, "desktop size: the show's window covers the output")
centred = wait_for(lambda: zkwayland.Picture().colour(output[0] // 2, output[1] // 2) == "red"
                   and zkwayland.Picture().colour(4, 4) == "black", "the clip in the middle")
t.check(centred is not None, "desktop size: the clip plays in the middle of a black screen")
back_whole(proc, wid, (0, 0) + output, "desktop size")
end(proc, "desktop size")

# A still picture in a looping list with a clip: a white JPEG as a camera writes it (an Exif block
# first) stands over the whole output for its time, the clip follows, and the picture comes back.
photo = os.path.join(work, "white.jpg")
zkx11.sh("ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=white:s=320x240",
         "-frames:v", "1", photo)
with open(photo, "rb") as f:
    jpeg = f.read()
exif = b"\xff\xe1\x00\x22Exif\x00\x00II*\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x01" + bytes(7)
with open(photo, "wb") as f:
    f.write(jpeg[:2] + exif + jpeg[2:])
short_red = zkplayback.make_clip(work, "red-2s.avi", "red", 2)
proc = zkx11.start(["--play", "--loop", "--stretch", "--still=2", "--mode=800x600", photo, short_red], program=program)
wid = zkx11.window_id()
turns = []
for colour in ("white", "red", "white"):
    seen = wait_for(lambda: zkwayland.Picture().corners_and_centre() == [colour] * 5, "%s over the output" % colour)
    turns.append(colour if seen else "not " + colour)
t.equal(turns, ["white", "red", "white"], "a picture and a clip in a loop: the picture over the output, the clip, "
        "the picture again")
zkx11.sh("grim", os.path.join(shots, "wayland-picture.png"))
back_whole(proc, wid, (0, 0, 800, 600), "picture")
end(proc, "picture")


def covered(proc, wid, place, label, screen):
    """The show's window at `place` = (x, y, w, h) and the stretched red clip over the whole
    output, as grim sees it (kept in the screenshots); then a key gives the window back."""
    placed = wait_for(lambda: zkwayland.window(wid)[:4] == place, label + ": the window at its place")
    t.check(placed is not None, "%s: the show's window at %s (%s)" % (label, place, zkwayland.window(wid)[:4]))
    filled = wait_for(lambda: zkwayland.Picture().corners_and_centre() == ["red"] * 5, label + ": red over the output")
    t.check(filled is not None, "%s: the movie covers the whole output, corners and centre (%s)"
            % (label, zkwayland.Picture().corners_and_centre()))
    zkx11.sh("grim", os.path.join(shots, "wayland-%s.png" % label.replace(" ", "-").replace(",", "")))
    back_whole(proc, wid, place, label, screen)


# Screens on end. Xwayland emulates a mode by scaling a window of the mode's own, unturned size
# over the output: on an output turned a quarter that would stretch a lying picture over a
# standing screen, so only the output's own size is offered there, and a smaller size is refused
# with the message, never shown in a corner (a kiosk start then plays at the output's own size). Upside down, a smaller mode is emulated as on an
# output that lies flat. The output keeps its rotation through every show.
for transform in ("90", "270"):
    screen = zkwayland.turn_output(transform)
    label = "turned %s, desktop size" % transform
    proc, wid = show(screen, ["--stretch"])
    covered(proc, wid, (0, 0) + screen, label, screen)
    t.equal(zkwayland.output_transform(), transform, label + ": the output is still turned")
    end(proc, label)

    label = "turned %s, 600x800" % transform
    proc = zkx11.start(["--play", "--stretch", "--mode=600x800", red], program=program)
    box = wait_for(lambda: zkx11.visible_windows(zkx11.BOX_TITLE), label + ": the message")
    t.check(box is not None, label + ": a message says that the size cannot be used here")
    # Nobody is there to read it: the show then plays at the output's own size, over the whole
    # output, never in a corner.
    whole = wait_for(lambda: set(zkwayland.Picture().corners_and_centre()) == {"red"}, label + ": the show")
    t.check(whole, label + ": the show covers the output at its own size, not in a corner")
    t.equal(zkwayland.output_transform(), transform, label + ": the output is still turned")
    end(proc, label)

screen = zkwayland.turn_output("180")
proc, wid = show((800, 600), ["--stretch"])
covered(proc, wid, (0, 0, 800, 600), "upside down, 800x600", screen)
t.equal(zkwayland.output_transform(), "180", "upside down, 800x600: the output is still upside down")
end(proc, "upside down, 800x600")
zkwayland.turn_output("normal")

t.finish()
