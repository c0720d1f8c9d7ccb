#!/usr/bin/python3
"""A kiosk command started again and again, as a service manager or each log-in starts it, and
ended by SIGTERM in between: after every start the stored list is the one a single start gives,
not one more copy of the command line's files. Files that another start hands over during a run
stay until the next kiosk start; a start without --play still adds its files to the stored list.

The runs use a copy of the program in a folder of its own, so its auto-save playlist file is that
folder's zukineo.INI."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zkx11  # noqa: E402

zkx11.run_with_bus()
t = zkx11.Failures()
work = tempfile.mkdtemp(prefix="zk-kiosk-restart-")
desktop = zkx11.screen_size()
program = zkx11.isolated_program(os.path.join(work, "program"))
ini = os.path.join(work, "program", "zukineo.INI")


def make_clip(name, colour):
    path = os.path.join(work, name)
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "color=c=%s:s=320x240:r=25:d=2" % colour, "-c:v", "mjpeg", "-q:v", "5", path], check=True)
    return path


def listed(*items):
    return b"".join(item.encode() + b"\r\n" for item in items)


def stored():
    with open(ini, "rb") as f:
        return f.read()


def end_by_sigterm(proc, what):
    proc.send_signal(signal.SIGTERM)
    try:
        code = proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        code = proc.wait()
    t.equal(code, 0, what + ": exit code after SIGTERM")


first, second, handed = make_clip("first.avi", "red"), make_clip("second.avi", "blue"), make_clip("later.avi", "green")
kiosk = ["--play", "--loop", "--mode=800x600", first, second]
one_start = listed(first, second)
with open(ini, "wb") as f:
    f.write(listed("/movies/before.avi"))

for start in range(1, 6):
    what = "start %d" % start
    proc = zkx11.start(kiosk, program=program)
    zkx11.wait_for(lambda: zkx11.screen_size() == (800, 600), 20, step=0.05, what=what + ": the show")
    expected = one_start
    if start == 3:
        # Another start during the show hands its files over (its options stay behind) and ends.
        later = zkx11.start(["--play", "--mode=640x480", handed], program=program)
        t.equal(later.wait(timeout=20), 0, what + ": the later start hands its file over and ends")
        t.equal(zkx11.screen_size(), (800, 600), what + ": the show goes on in its own mode")
        expected = one_start + listed(handed)
    end_by_sigterm(proc, what)
    zkx11.wait_for(lambda: zkx11.screen_size() == desktop, 10, step=0.05, what=what + ": the desktop mode")
    t.equal(stored(), expected, what + ": the stored list is one start's")

# A start without --play adds its files to the stored list, as "Open with" does.
proc = zkx11.start([handed], program=program)
zkx11.window_id(timeout=30)
end_by_sigterm(proc, "a start without --play")
t.equal(stored(), one_start + listed(handed), "a start without --play appends its files to the stored list")

shutil.rmtree(work, ignore_errors=True)
t.finish()
