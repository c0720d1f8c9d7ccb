#!/usr/bin/python3
"""The start of a show in the real program: from the click on Play, the middle of the screen
shows the desktop, then at most black, then the first picture and the rest of the clip. Once
the first picture has been shown, no black follows it before the clip is over: in the
desktop's own mode and in a smaller one, with and without StretchMode.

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


def sequence(samples):
    """The kinds of what the probe saw, in order, repeats folded."""
    seen = []
    for line in samples.splitlines():
        parts = line.split()
        if len(parts) != 4:
            continue
        k = kind(*(int(v) for v in parts[1:]))
        if not seen or seen[-1] != k:
            seen.append(k)
    return seen


def black_between_pictures(seen):
    """True when black comes after the first picture and a picture after that black."""
    if "picture" not in seen:
        return False
    after = seen[seen.index("picture"):]
    return any(after[i] == "black" and "picture" in after[i + 1:] for i in range(len(after)))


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
        seen = sequence(out)
        print("   ", what, ":", " ".join(seen))
        t.check("picture" in seen, what + ": the first picture came")
        t.check(not black_between_pictures(seen), what + ": no black after the first picture")
        zkx11.sh("xdotool", "key", "Escape")
        p.wait_mode(desktop)
        p.quit()
t.finish()
