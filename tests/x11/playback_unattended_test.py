#!/usr/bin/python3
"""Unattended playback in the real program (real XRandR, real libmpv, openbox, xdotool): which
keys end the show, a failing item whose box closes itself, a looping list where nothing can be
played, where the boxes stand, and Qt's own texts in Japanese. Screenshots of the boxes go to
$ZK_BUILD_DIR/screenshots."""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zkplayback  # noqa: E402
import zkx11  # noqa: E402

zkx11.run_with_bus()
import pyatspi  # noqa: E402

t = zkx11.Failures()
work = tempfile.mkdtemp(prefix="zk-unattended-")
program = zkx11.isolated_program(work)
desktop = zkx11.screen_size()
shots = os.path.join(zkx11.BUILD_DIR or work, "screenshots")
os.makedirs(shots, exist_ok=True)
NOTHING_PLAYED = "プレイリストのファイルを一つも再生できませんでした。"

white_long = zkplayback.make_clip(work, "white-long.avi", "white", 60)
red = zkplayback.make_clip(work, "red.avi", "red", 1.5)
green_long = zkplayback.make_clip(work, "green-long.avi", "green", 60)
broken = os.path.join(work, "broken.avi")
with open(broken, "w") as f:
    f.write("this is not a movie\n")


def Program(items):
    """The program with exactly these items: the list the last one saved on closing is removed."""
    autosave = os.path.join(work, "zukineo.INI")
    if os.path.exists(autosave):
        os.remove(autosave)
    return zkplayback.Program(program, items, desktop)


def boxes():
    """The program's visible message boxes: windows with the application title."""
    return zkx11.visible_windows(zkx11.BOX_TITLE)


def framed_box(timeout=15.0):
    """The one visible box, once the window manager has put its frame around it. When it was first
    seen, before the frame, is kept in framed_box.seen (a loaded window manager frames late)."""
    try:
        wid = zkx11.wait_for(lambda: boxes()[0] if boxes() else None, timeout, step=0.05, what="a message box")
        framed_box.seen = time.monotonic()
    except AssertionError:
        zkx11.screenshot(os.path.join(shots, "unattended-no-box.png"))
        print("    windows:", zkx11.sh("xdotool", "search", "--onlyvisible", "--name", ".", check=False).split())
        raise
    zkx11.wait_for(lambda: zkplayback.frame_extents(wid), 5, what="the box's frame")
    return wid


def centre_offset(wid):
    """How far the centre of the box, frame included, stands from the screen's centre."""
    x, y, w, h = zkplayback.outer_rect(wid)
    sw, sh = zkx11.screen_size()
    return (x + w / 2) - sw / 2, (y + h / 2) - sh / 2


def check_centred(wid, what):
    """The box may move once after it is shown, when the window manager's frame or the screen's
    new size is known."""
    def centred():
        dx, dy = centre_offset(wid)
        return abs(dx) <= 1 and abs(dy) <= 1
    try:
        zkx11.wait_for(centred, 5, step=0.05, what="the box centred")
    except AssertionError:
        pass
    dx, dy = centre_offset(wid)
    t.check(abs(dx) <= 1 and abs(dy) <= 1, "%s stands centred on the screen (off by %+.1f, %+.1f px)" % (what, dx, dy))


def label_with(app, predicate, timeout=10.0):
    return zkx11.wait_for(lambda: pyatspi.findDescendant(app, lambda a: a is not None and a.name and predicate(a.name)),
                          timeout, what="a label")


# 1. The plain message dialog of the Play checks stands centred, measured with its final size.
p = Program([white_long])
p.click("Play")  # no ScreenSize line selected
box = framed_box()
label_with(p.app, lambda name: name == "ScreenSizeが指定されていません")
check_centred(box, "the ScreenSize message")
zkx11.screenshot(os.path.join(shots, "unattended-plain-message.png"))
zkx11.sh("xdotool", "key", "Return")
zkx11.wait_for(lambda: not boxes(), 5, what="the message to close")

# 2. Keys during playback: only a key that produces a character by itself ends the show.
p.click("LoopPlayMode")
keeps_playing = ["Delete", "Tab", "Insert", "Home", "End", "Prior", "Next", "Left", "Down", "F5",
                 "Shift_L", "Control_L", "alt+Tab", "alt+x", "alt+Return", "ctrl+7", "shift+Tab"]
ends_playback = ["a", "shift+a", "7", "comma", "space", "Return", "KP_Enter", "Escape", "BackSpace", "ctrl+c"]
p.play()
p.wait_mode((800, 600))
zkx11.wait_for(lambda: zkplayback.centre_colour() == "white", 10, what="video on screen")
for key in keeps_playing:
    zkx11.sh("xdotool", "key", key)
    zkx11.barrier(zkx11.window_id())
    t.check(p.playing() and not boxes(), "%s does not end playback" % key)
for key in ends_playback:
    if not p.playing():
        p.play()
        p.wait_mode((800, 600))
    zkx11.barrier(zkx11.window_id())
    zkx11.sh("xdotool", "key", key)
    t.check(p.windowed_again(), "%s ends playback and gives the window back" % key)
p.quit()

# 3. A failing middle item: its box names the item, closes itself, and the next clip plays.
p = Program([red, broken, green_long])
p.play()
p.wait_mode((800, 600))
box = framed_box(timeout=20)
appeared = framed_box.seen
t.check(p.playing(), "the box stands in the switched mode")
try:
    label_with(p.app, lambda name: name.endswith(broken) and "\n" in name)
    t.check(True, "the box names the item's path")
except AssertionError:
    t.check(False, "the box names the item's path")
check_centred(box, "the box of the failed item, at 800x600")
zkx11.screenshot(os.path.join(shots, "unattended-failed-item.png"))
zkx11.wait_for(lambda: not boxes(), 15, step=0.05, what="the box to close itself")
shown = time.monotonic() - appeared
# Seen by polling, which lags by up to a second on a loaded machine.
t.check(3.0 <= shown <= 9.0, "the box closed itself after about 5 s (%.1f s)" % shown)
try:
    zkx11.wait_for(lambda: zkplayback.centre_colour() == "green", 15, what="the next clip")
    t.check(p.playing(), "the next clip plays, in the switched mode")
except AssertionError as error:
    t.check(False, "the next clip plays: %s" % error)

# A key closes the box sooner, and does not end the show behind it.
p.quit()
p = Program([red, broken, green_long])
p.play()
p.wait_mode((800, 600))
framed_box(timeout=20)
zkx11.sh("xdotool", "key", "x")
zkx11.wait_for(lambda: not boxes(), 3, step=0.05, what="the box to close on a key")
zkx11.barrier(zkx11.window_id())
t.check(p.playing(), "a key closes the box without ending the show")
zkx11.wait_for(lambda: zkplayback.centre_colour() == "green", 15, what="the next clip")
zkx11.sh("xdotool", "key", "Escape")
t.check(p.windowed_again(), "Escape ends the show after the box")
p.quit()

# 4. A looping list of missing items (a pulled USB stick) ends by itself: mode, window and
# border back, then one message, and nothing after it.
gone = [os.path.join(work, "usb", "a.avi"), os.path.join(work, "usb", "b.avi")]
p = Program(gone)
p.click("LoopPlayMode")
p.play()
try:
    p.wait_mode((800, 600))
except AssertionError:
    pass  # the switch may be over before the first look
t.check(p.windowed_again(), "a looping list of missing items ends by itself with the window back")
box = framed_box(timeout=20)
try:
    label_with(p.app, lambda name: name == NOTHING_PLAYED)
    t.check(True, "the message says that no item could be played")
except AssertionError:
    t.check(False, "the message says that no item could be played")
t.equal(len(boxes()), 1, "one box")
check_centred(box, "the message that nothing could be played")
zkx11.screenshot(os.path.join(shots, "unattended-nothing-played.png"))
zkx11.sh("xdotool", "key", "Return")
zkx11.wait_for(lambda: not boxes(), 5, what="the message to close")
zkx11.barrier(p.wid)
time.sleep(1.0)  # a second box would follow at once
t.check(not boxes() and zkx11.screen_size() == desktop, "no further box, the desktop mode stays")

# Pictures that cannot be shown, in a show: a damaged one and one too large to decode (a bomb of a
# few hundred bytes) each get their box, which says why and closes itself, and the show goes on.
p.quit()
damaged = os.path.join(work, "damaged.png")
bomb = os.path.join(work, "bomb.png")
with open(damaged, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + bytes(200))
with open(bomb, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR" + (30000).to_bytes(4, "big") * 2 + b"\x08\x02\0\0\0" + bytes(300))
p = Program([red, damaged, bomb, red])
p.play()
# The second box can follow the first at once, with no moment between them without a box: each
# is known by its text, not by a gap.
def box_of(path, why):
    return pyatspi.findDescendant(p.app, lambda a: a is not None and a.name and a.name.endswith(path) and why in a.name)


for path, why in ((damaged, "壊れている"), (bomb, "大きすぎる")):
    try:
        zkx11.wait_for(lambda: box_of(path, why), 20, what="the box of " + os.path.basename(path))
        t.check(True, "the box of %s says why" % os.path.basename(path))
    except AssertionError:
        t.check(False, "the box of %s says why" % os.path.basename(path))
    zkx11.wait_for(lambda: not box_of(path, why), 15, step=0.05, what="the box to close itself")
t.check(p.windowed_again(), "the show goes on after the bad pictures to the end of the list")

# 5. Qt's own texts in Japanese: the Add File dialog's default title and its buttons.
p.click("Add File")
try:
    dialog = zkx11.window_id("開く", timeout=10)
    t.check(True, "the Add File dialog is titled 開く")
    zkx11.find_accessible(p.app, "キャンセル")
    t.check(True, "its buttons speak Japanese")
    zkx11.screenshot(os.path.join(shots, "unattended-add-file.png"))
    zkx11.sh("xdotool", "key", "Escape")
except AssertionError as error:
    t.check(False, "the Add File dialog in Japanese: %s" % error)
p.quit()

t.finish()
