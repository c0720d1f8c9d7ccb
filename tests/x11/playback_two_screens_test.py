#!/usr/bin/python3
"""A second output on Xorg's dummy driver (DUMMY1 beside or mirroring DUMMY0), as a table of
cases: which outputs a show switches, the window's frame against the switched area, a pixel of the
movie in the middle of it, a screen switched off or added during the show, and everything back
after a key. The outputs are reset before each case. A screenshot of a two-screen show goes to
$ZK_BUILD_DIR/screenshots."""

import os
import re
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zkplayback  # noqa: E402
import zkx11  # noqa: E402

zkx11.run_with_bus()

t = zkx11.Failures()
work = tempfile.mkdtemp(prefix="zk-two-screens-")
program = zkx11.isolated_program(work)
shots = os.path.join(zkx11.BUILD_DIR or work, "screenshots")
os.makedirs(shots, exist_ok=True)
red = zkplayback.make_clip(work, "red-long.avi", "red", 60)
red_short = zkplayback.make_clip(work, "red.avi", "red", 1.5)
broken = os.path.join(work, "broken.avi")
with open(broken, "w") as f:
    f.write("this is not a movie\n")


def xrandr(*args):
    zkx11.sh("xrandr", *args)


# DUMMY1 gets modes of its own: 1152x720, which DUMMY0 lacks, so that ScreenSize shows whose modes
# it lists, and no 640x480, so that a mirror can lack the size that DUMMY0 switches to.
xrandr("--newmode", "1152x720", "67.75", "1152", "1208", "1320", "1488", "720", "723", "733", "760",
       "-hsync", "+vsync")
for mode in ("1152x720", "1024x768", "800x600"):
    xrandr("--addmode", "DUMMY1", mode)
DUMMY0_LINES = {"1280x720(32)", "1024x768(32)", "1024x576(32)", "800x600(32)", "640x480(32)"}
DUMMY1_LINES = ["800x600(32)", "1024x768(32)", "1152x720(32)"]


def outputs():
    """{name: (x, y, width, height)} of the outputs that are on, as xrandr reports them."""
    found = {}
    for line in zkx11.sh("xrandr", "--current").splitlines():
        match = re.match(r"^(\S+) (?:dis)?connected (?:primary )?(\d+)x(\d+)\+(\d+)\+(\d+)", line)
        if match:
            w, h, x, y = (int(v) for v in match.groups()[1:])
            found[match.group(1)] = (x, y, w, h)
    return found


def reset():
    xrandr("--output", "DUMMY1", "--off")
    xrandr("--output", "DUMMY0", "--mode", "1280x720", "--pos", "0x0", "--primary")
    zkx11.wait_for(lambda: outputs() == {"DUMMY0": (0, 0, 1280, 720)}, 10, what="the outputs reset")


def side_by_side():
    xrandr("--output", "DUMMY1", "--mode", "1024x768", "--right-of", "DUMMY0")


def mirrored():
    xrandr("--output", "DUMMY0", "--mode", "1024x768")
    xrandr("--output", "DUMMY1", "--mode", "1024x768", "--same-as", "DUMMY0")


def switch_off_dummy1():
    xrandr("--output", "DUMMY1", "--off")


def change_dummy0_mode():
    xrandr("--output", "DUMMY0", "--mode", "1024x768")


def add_dummy1():
    xrandr("--output", "DUMMY1", "--mode", "1024x768", "--right-of", "DUMMY0")


def screen_size_lines(p):
    listbox = zkx11.find_accessible(p.app, "ScreenSize")
    return zkx11.list_items(listbox)


def centre(area):
    x, y, w, h = area
    return x + w // 2, y + h // 2


def frameless(wid):
    return zkplayback.frame_extents(wid) in ("", "0, 0, 0, 0")


def within(rect, area):
    x, y, w, h = rect
    ax, ay, aw, ah = area
    return ax <= x and ay <= y and x + w <= ax + aw and y + h <= ay + ah


# Each case: the layout, the start options, where the window is moved before Play, the mode,
# the outputs that switch (with the area they show), what happens during the show and whether
# that ends it, and the ScreenSize lines expected for the window's output (None: not checked).
CASES = [
    dict(name="side by side, window on the laptop's output", setup=side_by_side, args=[], move=None,
         mode="800x600(32)", switched={"DUMMY0": (0, 0, 800, 600)}, during=None, ends=False,
         lines=None),
    dict(name="side by side, window moved onto the projector", setup=side_by_side, args=[], move=(1500, 150),
         mode="800x600(32)", switched={"DUMMY1": (1280, 0, 800, 600)}, during=None, ends=False,
         lines=DUMMY1_LINES, shot="two-screens-projector.png"),
    dict(name="side by side, --screen=DUMMY1", setup=side_by_side, args=["--screen=DUMMY1"], move=None,
         mode="1152x720(32)", switched={"DUMMY1": (1280, 0, 1152, 720)}, during=None, ends=False,
         lines=DUMMY1_LINES),
    dict(name="mirrored: both outputs switch", setup=mirrored, args=[], move=None,
         mode="800x600(32)", switched={"DUMMY0": (0, 0, 800, 600), "DUMMY1": (0, 0, 800, 600)}, during=None,
         ends=False, lines=None, shot="two-screens-mirrored.png"),
    dict(name="mirrored, a size the mirror lacks: it keeps its mode", setup=mirrored, args=[], move=None,
         mode="640x480(32)", switched={"DUMMY0": (0, 0, 640, 480)}, during=None, ends=False, lines=None),
    dict(name="the show's output switched off mid-show", setup=side_by_side, args=["--screen=DUMMY1"], move=None,
         mode="800x600(32)", switched={"DUMMY1": (1280, 0, 800, 600)}, during=switch_off_dummy1, ends=True,
         lines=None, after={"DUMMY0": (0, 0, 1280, 720)}),
    dict(name="the show's output given another mode from outside mid-show", setup=side_by_side, args=[], move=None,
         mode="800x600(32)", switched={"DUMMY0": (0, 0, 800, 600)}, during=change_dummy0_mode, ends=True,
         lines=None, after={"DUMMY0": (0, 0, 1024, 768), "DUMMY1": (1280, 0, 1024, 768)}),
    dict(name="an output added mid-show", setup=lambda: None, args=[], move=None,
         mode="800x600(32)", switched={"DUMMY0": (0, 0, 800, 600)}, during=add_dummy1, ends=False, lines=None),
]

for case in CASES:
    print("--- " + case["name"])
    reset()
    case["setup"]()
    time.sleep(0.3)
    before = outputs()
    p = zkplayback.Program(program, case["args"] + [red], before["DUMMY0"][2:])
    try:
        if case["move"]:
            zkx11.sh("xdotool", "windowmove", str(p.wid), str(case["move"][0]), str(case["move"][1]))
            zkx11.barrier(p.wid)
        if case["lines"] is not None:
            try:
                zkx11.wait_for(lambda: screen_size_lines(p) == case["lines"], 10, what="ScreenSize of DUMMY1")
                t.check(True, "ScreenSize lists the modes of the output the window stands on")
            except AssertionError:
                t.check(False, "ScreenSize lists DUMMY1's modes: %r" % screen_size_lines(p))
        elif not case["args"]:
            t.check(set(screen_size_lines(p)) >= DUMMY0_LINES and "1152x720(32)" not in screen_size_lines(p),
                    "ScreenSize lists the modes of DUMMY0, where the window stands")
        client_before = zkx11.geometry(p.wid)
        outer_before = zkplayback.outer_rect(p.wid)
        extents_before = zkplayback.frame_extents(p.wid)
        items_before = zkx11.list_items(zkx11.find_accessible(p.app, "PlayList"))
        p.play(case["mode"])

        expected = dict(before)
        expected.update(case["switched"])
        try:
            zkx11.wait_for(lambda: outputs() == expected, 10, what="the switch")
            t.check(True, "the switched outputs: %s" % sorted(case["switched"]))
        except AssertionError:
            t.check(False, "outputs after Play: %r, wanted %r" % (outputs(), expected))
        area = list(case["switched"].values())[0]
        try:
            zkx11.wait_for(lambda: zkplayback.outer_rect(p.wid) == area and frameless(p.wid),
                           5, what="the window over the switched area")
            t.check(True, "the borderless window covers exactly %r" % (area,))
        except AssertionError:
            t.check(False, "the window is at %r (frame %r), not over %r" % (
                zkplayback.outer_rect(p.wid), zkplayback.frame_extents(p.wid), area))
        try:
            zkx11.wait_for(lambda: zkplayback.colour_at(*centre(area)) == "red", 10, what="the movie")
            t.check(True, "the movie shows in the middle of the switched output")
        except AssertionError:
            t.check(False, "the middle of the switched output shows %s" % zkplayback.colour_at(*centre(area)))
        for name, rect in before.items():
            if name not in case["switched"] and rect[:2] != area[:2]:
                t.check(zkplayback.colour_at(*centre(rect)) != "red", "%s keeps the desktop" % name)
        if case.get("shot"):
            zkx11.screenshot(os.path.join(shots, case["shot"]))

        if case["during"]:
            case["during"]()
            if case["ends"]:
                try:
                    zkx11.wait_for(lambda: zkplayback.frame_extents(p.wid) == extents_before, 10,
                                   what="the show to end")
                    t.check(True, "the show ends as a key would")
                except AssertionError:
                    t.check(False, "the show ends as a key would")
                time.sleep(0.5)
                t.equal(outputs(), case["after"], "every remaining output keeps or gets back its mode")
                outer = zkplayback.outer_rect(p.wid)
                t.check(within(outer, case["after"]["DUMMY0"]), "the window comes back whole on DUMMY0: %r" % (outer,))
                t.equal(outer[2:], outer_before[2:], "the window keeps its size")
                t.equal(zkx11.watchdogs_of(p.proc.pid), {}, "the watchdog has let go")
                t.equal(zkx11.list_items(zkx11.find_accessible(p.app, "PlayList")), items_before, "the list is kept")
                t.equal(p.proc.poll(), None, "the program runs on")
                exit_code = zkx11.close_and_wait(p.proc, p.wid)
                t.equal(exit_code, 0, "the exit code")
                continue
            # An output that comes during a show leaves it alone.
            zkx11.wait_for(lambda: "DUMMY1" in outputs(), 10, what="DUMMY1 on")
            time.sleep(1.0)
            t.equal(outputs().get("DUMMY0"), case["switched"]["DUMMY0"], "the show's output stays switched")
            t.check(frameless(p.wid) and zkplayback.colour_at(*centre(area)) == "red",
                    "the show goes on")
            before = outputs()
            before["DUMMY0"] = (0, 0, 1280, 720)

        zkx11.sh("xdotool", "key", "x")
        time.sleep(0.3)
        t.equal(p.proc.poll(), None, "the program runs on")
        p.wid = zkx11.window_id()  # a window whose border comes back may have a new native window
        try:
            zkx11.wait_for(lambda: outputs() == before, 10, what="the outputs back")
            t.check(True, "after a key every output is back")
        except AssertionError:
            t.check(False, "after a key: %r, wanted %r" % (outputs(), before))
        try:
            zkx11.wait_for(lambda: zkx11.geometry(p.wid) == client_before
                           and zkplayback.frame_extents(p.wid) == extents_before, 5, what="the window back")
            t.check(True, "the window has its bounds and border again")
        except AssertionError:
            t.check(False, "the window is at %r with frame %r, wanted %r with %r" % (
                zkx11.geometry(p.wid), zkplayback.frame_extents(p.wid), client_before, extents_before))
        t.equal(zkx11.watchdogs_of(p.proc.pid), {}, "the watchdog has let go")
        t.equal(zkx11.close_and_wait(p.proc, p.wid), 0, "the exit code")
    finally:
        if p.proc.poll() is None:
            p.proc.kill()
            p.proc.wait()

def boxes():
    """The program's visible message boxes: windows with the application title."""
    return zkx11.visible_windows(zkx11.BOX_TITLE)


def check_box_centred_on(area, what, timeout=20):
    """The one box that shows, frame included, stands centred on `area` (it may move once, when
    the window manager's frame is known)."""
    wid = zkx11.wait_for(lambda: boxes()[0] if boxes() else None, timeout, step=0.05, what="a message box")
    zkx11.wait_for(lambda: zkplayback.frame_extents(wid), 5, what="the box's frame")

    def offset():
        x, y, w, h = zkplayback.outer_rect(wid)
        cx, cy = x + w / 2, y + h / 2
        ax, ay, aw, ah = area
        return cx - (ax + aw / 2), cy - (ay + ah / 2), within((int(cx), int(cy), 0, 0), area)

    try:
        zkx11.wait_for(lambda: offset()[2] and abs(offset()[0]) <= 1 and abs(offset()[1]) <= 1, 5, step=0.05,
                       what="the box centred")
    except AssertionError:
        pass
    dx, dy, inside = offset()
    t.check(inside and abs(dx) <= 1 and abs(dy) <= 1,
            "%s stands centred on %r (its centre off by %+.1f, %+.1f px)" % (what, area, dx, dy))
    return wid


# The boxes stand where the user or the audience looks: outside a show on the output that shows
# the window, during a show on the output that shows the show, not on the primary output.
print("--- message boxes on the projector")
reset()
side_by_side()
time.sleep(0.3)
before = outputs()
autosave = os.path.join(work, "zukineo.INI")  # the list the cases above saved on closing
if os.path.exists(autosave):
    os.remove(autosave)
p = zkplayback.Program(program, ["--screen=DUMMY1", red_short, broken, red], before["DUMMY0"][2:])
try:
    p.click("Play")  # no ScreenSize line selected
    check_box_centred_on(before["DUMMY1"], "the ScreenSize message, window on DUMMY1")
    zkx11.sh("xdotool", "key", "Return")
    zkx11.wait_for(lambda: not boxes(), 5, what="the message to close")
    p.play("800x600(32)")
    show = (1280, 0, 800, 600)
    zkx11.wait_for(lambda: outputs().get("DUMMY1") == show, 10, what="DUMMY1 switched")
    check_box_centred_on(show, "the box of the failed item during the show on DUMMY1")
    zkx11.screenshot(os.path.join(shots, "two-screens-box-during-show.png"))
    zkx11.wait_for(lambda: not boxes(), 15, step=0.05, what="the box to close itself")
    t.equal(outputs().get("DUMMY1"), show, "the show goes on after the box")
    zkx11.sh("xdotool", "key", "x")
    zkx11.wait_for(lambda: outputs() == before, 10, what="the outputs back")
    t.equal(zkx11.close_and_wait(p.proc, p.wid), 0, "the exit code")
finally:
    if p.proc.poll() is None:
        p.proc.kill()
        p.proc.wait()

# The watchdog holds every CRTC a switch changed: killed during a mirrored show, the player leaves
# both outputs switched, and the watchdog puts both back.
print("--- killed during a mirrored show")
reset()
mirrored()
time.sleep(0.3)
before = outputs()
p = zkplayback.Program(program, [red], before["DUMMY0"][2:])
p.play("800x600(32)")
switched = {"DUMMY0": (0, 0, 800, 600), "DUMMY1": (0, 0, 800, 600)}
zkx11.wait_for(lambda: outputs() == switched, 10, what="the mirrored switch")
p.proc.send_signal(signal.SIGKILL)
p.proc.wait()
killed = time.monotonic()
try:
    zkx11.wait_for(lambda: outputs() == before, 3, step=0.02, what="both outputs back")
    t.check(time.monotonic() - killed <= 1.5, "the watchdog puts both outputs back (%.2f s)" % (time.monotonic() - killed))
except AssertionError:
    t.check(False, "after kill -9 the outputs are %r, wanted %r" % (outputs(), before))

reset()
t.finish()
