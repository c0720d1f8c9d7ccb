#!/usr/bin/python3
"""The start of a show in the real program: from the click on Play, the middle of the screen
shows the desktop, then at most black, then the first picture and the rest of the clip. Once
the screen has gone black, nothing else shows before the first picture (no window content,
no server-filled ground); once the first picture has been shown, no black follows it before
the clip is over: in the desktop's own mode and in a smaller one, with and without
StretchMode, and for a kiosk start (`--play`), where the window shows and begins the show at
once while libmpv is still loading.

The colour probe (bench/colour_probe) reads the pixel in the middle of the screen about every
millisecond from just before the click; the test checks the sequence it saw, not its times."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zkplayback  # noqa: E402
import zkx11  # noqa: E402

zkx11.run_with_bus()
t = zkx11.Failures()
work = tempfile.mkdtemp(prefix="zk-first-picture-")
program = zkx11.isolated_program(work)
desktop = zkx11.screen_size()
probe = os.path.join(os.environ["ZK_BUILD_DIR"], "bench", "colour_probe")
# Red with a tone: the first Play of a run also makes the audio output; where a core ends on
# the silent output by itself, the media layer makes it again and restarts the clip.
red = os.path.join(work, "red.avi")
subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                "color=c=red:s=320x240:r=25:d=4", "-f", "lavfi", "-i", "sine=frequency=440:duration=4",
                "-c:v", "mjpeg", "-q:v", "3", "-c:a", "pcm_s16le", red], check=True)


def kind(r, g, b):
    if r > 180 and g < 80 and b < 80:
        return "picture"
    if r < 40 and g < 40 and b < 40:
        return "black"
    return "other"


def runs(samples):
    """What the probe saw, in order, repeats folded: (kind, ms, (r, g, b)) of each run's first sample."""
    seen = []
    for line in samples.splitlines():
        parts = line.split()
        if len(parts) != 4:
            continue
        colour = tuple(int(v) for v in parts[1:])
        k = kind(*colour)
        if not seen or seen[-1][0] != k:
            seen.append((k, float(parts[0]), colour))
    return seen


def sequence(samples):
    """The kinds of what the probe saw, in order, repeats folded."""
    return [k for k, _, _ in runs(samples)]


def black_between_pictures(seen):
    """True when black comes after the first picture and a picture after that black."""
    if "picture" not in seen:
        return False
    after = seen[seen.index("picture"):]
    return any(after[i] == "black" and "picture" in after[i + 1:] for i in range(len(after)))


# The window manager grows its frame around the window before the window itself: under openbox
# the middle of the screen shows what stood there before (the main window's list) for 1 to 5 ms
# in about one first Play in three at the desktop's size, up to 9 ms beside two busy loops. The
# program cannot paint the window manager's frame; what it owns, the window's and the surfaces'
# ground, is black at once. Without that ground the list showed for 150 to 600 ms.
FRAME_MOMENT_MS = 50


def other_after_black(samples):
    """True when something neither black nor the picture shows for longer than a moment after
    the show has gone black and before its first picture: the show's ground was not black while
    the first clip was being opened. The show's black is the first black after the window was
    seen (before the click, or the kiosk's window as it first shows over the desktop's black)."""
    seen = runs(samples)
    kinds = [k for k, _, _ in seen]
    if "other" not in kinds:
        return False
    window = kinds.index("other")
    if "black" not in kinds[window:]:
        return False
    black = kinds.index("black", window)
    end = kinds.index("picture", black) if "picture" in kinds[black:] else len(kinds)
    return any(kinds[i] == "other" and (i + 1 == len(seen) or seen[i + 1][1] - seen[i][1] > FRAME_MOMENT_MS)
               for i in range(black, end))


def check_sequence(what, samples):
    seen = sequence(samples)
    print("   ", what, ":", ", ".join("%s at %.0f ms %s" % run for run in runs(samples)))
    t.check("picture" in seen, what + ": the first picture came")
    t.check(not other_after_black(samples), what + ": only black between the show's entry and the first picture")
    t.check(not black_between_pictures(seen), what + ": no black after the first picture")


# Each case is the first Play of a run of its own: the media layer's first core is made then.
mode_of_desktop = "%dx%d(32)" % desktop
for mode in (mode_of_desktop, "800x600(32)"):
    for stretch in (False, True):
        what = "%s, stretch %s" % (mode, "on" if stretch else "off")
        p = zkplayback.Program(program, [red], desktop)
        if stretch:
            p.click("StretchMode")
        zkx11.select_line(p.app, "ScreenSize", mode)
        watcher = subprocess.Popen([probe, "2500"], stdout=subprocess.PIPE, text=True)
        t.equal(watcher.stdout.readline().strip(), "start", what + ": the probe runs")
        p.click("Play")
        out, _ = watcher.communicate(timeout=30)
        check_sequence(what, out)
        zkx11.sh("xdotool", "key", "Escape")
        p.wait_mode(desktop)
        p.quit()

# A kiosk start: the probe runs from before the exec, over the desktop's black ground.
for options in ([], ["--mode=800x600"]):
    what = "kiosk start %s" % " ".join(["--play"] + options)
    watcher = subprocess.Popen([probe, "4000"], stdout=subprocess.PIPE, text=True)
    t.equal(watcher.stdout.readline().strip(), "start", what + ": the probe runs")
    proc = zkx11.start(["--play"] + options + [red], program=program)
    out, _ = watcher.communicate(timeout=30)
    check_sequence(what, out)
    proc.terminate()
    proc.wait(timeout=20)
    zkx11.wait_for(lambda: zkx11.screen_size() == desktop, 10, step=0.05, what="the desktop's mode back")
t.finish()
