#!/usr/bin/python3
"""Ending the real program from outside: termination signals close it as a close of its window
does (playback ends, the desktop mode comes back, the playlist is saved, exit code 0), a second
signal ends it at once with the mode back, and a watchdog killed during playback is replaced.
During start-up, before the window exists, a signal ends it at once with exit code 0 and the
stored list untouched.

Each run uses a copy of the program in a folder of its own, so its auto-save playlist file is
that folder's zukineo.INI."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zkx11  # noqa: E402

zkx11.run_with_bus()
t = zkx11.Failures()
work = tempfile.mkdtemp(prefix="zk-termination-")
desktop = zkx11.screen_size()

clip = os.path.join(work, "white.avi")
subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                "color=c=white:s=320x240:r=25:d=60", "-c:v", "mjpeg", "-q:v", "5", clip], check=True)


class Program:
    """A copy of zukineo in a folder of its own, started with the items; standard error goes to
    a file so that the test can wait for what the program says there."""

    def __init__(self, name, items, before_start=None):
        self.folder = os.path.join(work, name)
        self.program = zkx11.isolated_program(self.folder)
        self.ini = os.path.join(self.folder, "zukineo.INI")
        if before_start:
            before_start(self)
        self.stderr_path = os.path.join(self.folder, "stderr.txt")
        environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        with open(self.stderr_path, "wb") as stderr:
            self.proc = subprocess.Popen([self.program] + list(items), env=environment,
                                         stdout=subprocess.DEVNULL, stderr=stderr)
        self.wid = zkx11.window_id()
        self.app = zkx11.accessible_app(self.proc.pid)
        # The list shows the items once start-up is done.
        playlist = zkx11.find_accessible(self.app, "PlayList")
        zkx11.wait_for(lambda: len(zkx11.list_items(playlist)) == len(items), what="the playlist")

    def play(self, mode="800x600(32)"):
        zkx11.select_line(self.app, "ScreenSize", mode)
        zkx11.click_accessible(zkx11.find_accessible(self.app, "Play"))
        zkx11.wait_for(lambda: zkx11.screen_size() == (800, 600), 10, step=0.05, what="the switch to 800x600")

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def watchdogs(self):
        """The pids of the watchdogs this program has started and that still run."""
        return sorted(zkx11.watchdogs_of(self.proc.pid))

    def wait_exit(self, timeout=20):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None


def read(path):
    with open(path, "rb") as f:
        return f.read()


def seconds_until_desktop(after, limit=3.0):
    """Seconds from `after` until the screen has the desktop's size again; None past the limit."""
    while time.monotonic() - after < limit:
        if zkx11.screen_size() == desktop:
            return time.monotonic() - after
        time.sleep(0.02)
    return None


def catches_sigterm(pid):
    """True once the process has a handler for SIGTERM (its own code runs)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return bool(int(line.split()[1], 16) & (1 << (signal.SIGTERM - 1)))
    except OSError:
        pass
    return False


# Signals at several moments of start-up. The moments count from when the program's own code
# has its handler in place (before that, the system's loader is still mapping its libraries and
# no program can answer a signal). The first moments come well before the window exists: the
# program must end with 0 and leave the stored list as it was, not even rewritten. Later ones
# may find the window made, and then the list is saved as at any close; either way the code is 0.
kept = b"/movies/kept.avi\r\n"
with_new = kept + b"/movies/new.avi\r\n"
moments = [(signal.SIGTERM, 0.0, True), (signal.SIGTERM, 0.005, True), (signal.SIGINT, 0.0, True),
           (signal.SIGHUP, 0.0, True), (signal.SIGTERM, 0.05, False), (signal.SIGTERM, 0.15, False),
           (signal.SIGTERM, 0.4, False), (signal.SIGTERM, "window", False)]
for number, (signal_number, moment, early) in enumerate(moments):
    what = "%s %s" % (signal.Signals(signal_number).name,
                      "once the window shows" if moment == "window" else "%d ms into start-up" % (moment * 1000))
    folder = os.path.join(work, "start-up-%d" % number)
    program = zkx11.isolated_program(folder)
    ini = os.path.join(folder, "zukineo.INI")
    with open(ini, "wb") as f:
        f.write(kept)
    before = os.stat(ini)
    proc = subprocess.Popen([program, "/movies/new.avi"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    zkx11.wait_for(lambda: catches_sigterm(proc.pid) or proc.poll() is not None, 30, step=0.001, what="the handler")
    if moment == "window":
        zkx11.window_id(timeout=30)
    else:
        time.sleep(moment)
    proc.send_signal(signal_number)
    try:
        code = proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        code = None
    t.equal(code, 0, what + ": exit code")
    after = os.stat(ini)
    stored = read(ini)
    if early:
        t.check(stored == kept and (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns),
                what + ": the stored list is untouched (%r)" % stored)
    elif moment == "window":
        t.equal(stored, with_new, what + ": the list is saved as at a close")
    else:
        t.check(stored in (kept, with_new), what + ": the list is untouched or saved whole (%r)" % stored)
    t.check(not any(name.startswith(".") or name.endswith(".tmp") for name in os.listdir(folder)),
            what + ": no temporary file is left")

items = [clip, os.path.join(work, "second.avi")]
expected_list = b"".join(item.encode() + b"\r\n" for item in items)

# A termination signal during playback: playback ends, the mode comes back, the list is saved,
# and the exit code is 0, as after a close of the window.
for signal_number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
    name = signal.Signals(signal_number).name
    p = Program("playing-" + name, items)
    p.play()
    watchdogs = p.watchdogs()
    p.proc.send_signal(signal_number)
    code = p.wait_exit()
    t.equal(code, 0, name + " during playback: exit code")
    t.equal(zkx11.screen_size(), desktop, name + " during playback: the desktop mode is back at the exit")
    t.equal(read(p.ini) if os.path.exists(p.ini) else None, expected_list, name + ": the playlist is saved")
    time.sleep(0.2)
    t.check(all(not os.path.exists("/proc/%d" % w) for w in watchdogs), name + ": no watchdog is left")

# The same signal while windowed, after an edit: the edited list is what is saved.
p = Program("windowed", items)
zkx11.click_accessible(zkx11.find_accessible(p.app, "Clear"))
playlist = zkx11.find_accessible(p.app, "PlayList")
zkx11.wait_for(lambda: zkx11.list_items(playlist) == [], what="the cleared list")
p.proc.send_signal(signal.SIGTERM)
t.equal(p.wait_exit(), 0, "SIGTERM while windowed: exit code")
t.equal(read(p.ini), b"", "SIGTERM while windowed: the edited (empty) list is saved")

# The auto-save file cannot be written (a folder has its name): nobody can answer a box at a
# logout, so the error goes to standard error and the program still ends with 0, with the
# folder untouched.
p = Program("unwritable", items, before_start=lambda program: os.mkdir(program.ini))
p.play()
p.proc.send_signal(signal.SIGTERM)
t.equal(p.wait_exit(), 0, "SIGTERM with an unwritable auto-save file: exit code")
t.equal(zkx11.screen_size(), desktop, "SIGTERM with an unwritable auto-save file: the desktop mode is back")
t.check(os.path.isdir(p.ini) and os.listdir(p.ini) == [], "the folder in the auto-save file's place is untouched")
t.check("zukineo: " in p.stderr() and "zukineo.INI" in p.stderr(),
        "the save's error is on standard error: %r" % p.stderr()[-300:])

# A second signal while the first one's close is still to come ends the process at once, by
# that signal, and the watchdog puts the mode back. The program is stopped while both arrive,
# so the first cannot have been handled yet.
p = Program("second-signal", items)
p.play()
p.proc.send_signal(signal.SIGSTOP)
p.proc.send_signal(signal.SIGTERM)
p.proc.send_signal(signal.SIGINT)
p.proc.send_signal(signal.SIGCONT)
code = p.wait_exit()
ended = time.monotonic()
t.check(code in (-signal.SIGTERM, -signal.SIGINT), "a second signal ends the program by the signal (%r)" % code)
elapsed = seconds_until_desktop(ended)
t.check(elapsed is not None and elapsed <= 1.0, "after the second signal the desktop mode is back within 1 s (%r)" % elapsed)

# The watchdog killed during playback is noticed and replaced; a kill -9 of the program after
# that still gets the desktop mode back.
p = Program("watchdog-killed", items)
p.play()
first = p.watchdogs()
t.equal(len(first), 1, "one watchdog during playback")
os.kill(first[0], signal.SIGKILL)
try:
    zkx11.wait_for(lambda: "holds the desktop's mode now" in p.stderr(), 10, step=0.05, what="a new watchdog")
    replaced = True
except AssertionError:
    replaced = False
t.check(replaced, "the program reports the replaced watchdog: %r" % p.stderr()[-300:])
second = p.watchdogs()
t.check(len(second) == 1 and second[0] != first[0], "a new watchdog runs (%r, was %r)" % (second, first))
t.equal(zkx11.screen_size(), (800, 600), "playback goes on")
p.proc.send_signal(signal.SIGKILL)
p.proc.wait()
elapsed = seconds_until_desktop(time.monotonic())
t.check(elapsed is not None and elapsed <= 1.0,
        "after kill -9 the new watchdog puts the desktop mode back within 1 s (%r)" % elapsed)

shutil.rmtree(work, ignore_errors=True)
t.finish()
