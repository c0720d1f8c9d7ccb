#!/usr/bin/python3
"""The installed program, as a user who cannot write where it is installed.

`cmake --install` lays the program out in a staging folder owned by root; every start runs
as an unprivileged uid (setpriv, no user added), with a home and a runtime folder of its own.
Checks: the playlist survives a restart in the per-user folder; a second start hands its
files to the first and ends with 0, also during full-screen playback, which goes on; and
`--play --loop --mode=800x600` switches the mode without a click."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zkx11  # noqa: E402

t = zkx11.Failures()
UID = 61234  # no user of that number exists: setpriv needs none
work = tempfile.mkdtemp(prefix="zk-install-")
os.chmod(work, 0o755)
stage = os.path.join(work, "stage")
prefix = os.path.join(stage, "usr")
subprocess.run(["cmake", "--install", zkx11.BUILD_DIR, "--prefix", prefix], check=True,
               stdout=subprocess.DEVNULL)
program = os.path.join(prefix, "bin", "zukineo")

home = os.path.join(work, "home")
runtime = os.path.join(work, "runtime")
videos = os.path.join(work, "videos")
for folder, mode in ((home, 0o755), (runtime, 0o700), (videos, 0o755)):
    os.mkdir(folder)
    os.chown(folder, UID, UID)
    os.chmod(folder, mode)
ini = os.path.join(home, ".local", "share", "zukineo", "zukineo.INI")


def make_clip(name, colour, seconds):
    path = os.path.join(videos, name)
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "color=c=%s:s=320x240:r=25:d=%s" % (colour, seconds), "-c:v", "mjpeg",
                    "-q:v", "3", path], check=True)
    return path


def as_user(args, cwd=None):
    """Starts the installed program as the unprivileged uid."""
    env = {"PATH": "/usr/bin:/bin", "DISPLAY": os.environ["DISPLAY"], "HOME": home,
           "XDG_RUNTIME_DIR": runtime, "LANG": "C.UTF-8"}
    # The sanitizer build's runtime options go with it (the x11 tier checks no leaks).
    env.update({k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "UBSAN_OPTIONS")})
    # Output to unnamed files: a pipe that nobody reads could fill up and stop the program.
    return subprocess.Popen(["setpriv", "--reuid=%d" % UID, "--regid=%d" % UID, "--clear-groups",
                             "--", program] + list(args),
                            env=env, cwd=cwd or home, stdout=tempfile.TemporaryFile(),
                            stderr=tempfile.TemporaryFile())


def finish(proc, timeout=30):
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return None


def active_window():
    out = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()
    return int(out) if out else None


def stored():
    with open(ini, "rb") as f:
        return f.read().split(b"\r\n")[:-1]


procs = []
try:
    a, b = make_clip("a.avi", "red", 1), make_clip("b.avi", "green", 1)
    show = make_clip("show.avi", "blue", 3)

    # --help and --version need no display, and a wrong option is exit code 2.
    env = {"PATH": "/usr/bin:/bin", "HOME": home}
    out = subprocess.run(["setpriv", "--reuid=%d" % UID, "--regid=%d" % UID, "--clear-groups", program, "--version"],
                         env=env, capture_output=True, text=True)
    t.equal((out.returncode, out.stdout), (0, "zuKINEO 2.4.2\n"), "--version without a display")
    out = subprocess.run([program, "--no-such-option"], env=env, capture_output=True, text=True)
    t.equal(out.returncode, 2, "an unknown option ends with 2")
    t.check("--no-such-option" in out.stderr and out.stdout == "", "the unknown option is named on standard error")

    # First run: the files go to the per-user list, which the close writes.
    proc = as_user([a, b])
    procs.append(proc)
    wid = zkx11.window_id(timeout=30)
    t.equal(zkx11.close_and_wait(proc, wid), 0, "the installed program closes with 0")
    t.check(os.path.exists(ini), "the list is kept in ~/.local/share/zukineo/zukineo.INI")
    if os.path.exists(ini):
        t.equal(stored(), [a.encode(), b.encode()], "the per-user list holds the files")
        t.equal(os.stat(os.path.dirname(ini)).st_mode & 0o7777, 0o700, "its folder is private (0700)")
        t.equal(os.stat(ini).st_uid, UID, "the list belongs to the user")
    t.check(not any(n.endswith(".INI") for n in os.listdir(os.path.join(prefix, "bin"))),
            "nothing is written beside the installed program")

    # Second run: the list comes back; a second start hands its files over and ends with 0.
    proc = as_user([])
    procs.append(proc)
    wid = zkx11.window_id(timeout=30)
    # Another program's window in front, as the file manager's would be.
    other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "-title", "zk other window",
                              "another program"])
    other_wid = zkx11.window_id("zk other window")
    zkx11.sh("xdotool", "windowactivate", "--sync", str(other_wid))
    t.equal(active_window(), other_wid, "the other window is in front")
    second = as_user([show, "b.avi"], cwd=videos)
    t.equal(finish(second), 0, "a second start ends with 0")
    t.equal(len(zkx11.visible_windows(zkx11.MAIN_TITLE)), 1, "one window: the second start showed none")
    try:
        zkx11.wait_for(lambda: active_window() == wid, 10, what="zuKINEO in front")
        t.check(True, "the running program's window comes to the front")
    except AssertionError:
        t.check(False, "the running program's window comes to the front")
    other.kill()
    other.wait()
    zkx11.screenshot(os.path.join(zkx11.BUILD_DIR, "install-layout-handover.png"))
    t.equal(zkx11.close_and_wait(proc, wid), 0, "the first start closes with 0")
    t.equal(stored(), [a.encode(), b.encode(), show.encode(), (videos + "/b.avi").encode()],
            "the list survived the restart, and the handed-over files follow it in order")

    # The kiosk start: full-screen in 800x600 with no click; a later start during the show
    # adds its file without interrupting it.
    desktop = zkx11.screen_size()
    proc = as_user(["--play", "--loop", "--mode=800x600"])
    procs.append(proc)
    wid = zkx11.window_id(timeout=30)
    try:
        zkx11.wait_for(lambda: zkx11.screen_size() == (800, 600), 30, step=0.05, what="screen 800x600")
        t.check(True, "--play --loop --mode=800x600 switches the mode without a click")
    except AssertionError:
        t.check(False, "--play --loop --mode=800x600 switches the mode without a click")
    guards = list(zkx11.watchdogs_of(proc.pid).values())
    t.equal(len(guards), 1, "a watchdog guards the switched mode")
    t.check(all(not os.access(g, os.W_OK) or os.stat(g).st_uid == 0 for g in guards),
            "the watchdog is no file the user could have replaced: %r" % guards)
    time.sleep(4)  # past the end of show.avi: the loop goes on
    second = as_user([a])
    t.equal(finish(second), 0, "a second start during the show ends with 0")
    time.sleep(1)
    t.equal(zkx11.screen_size(), (800, 600), "the show goes on in its mode")
    t.equal(zkx11.geometry(wid)[2:], (800, 600), "the window still covers the screen")
    zkx11.screenshot(os.path.join(zkx11.BUILD_DIR, "install-layout-show.png"))
    # Nobody clicked: the show's window must have taken the keyboard by itself.
    try:
        zkx11.wait_for(lambda: active_window() == zkx11.window_id(timeout=5), 10, what="the show's window active")
        t.check(True, "the kiosk show's window has the keyboard")
    except AssertionError:
        t.check(False, "the kiosk show's window has the keyboard")
    zkx11.sh("xdotool", "key", "x")
    try:
        zkx11.wait_for(lambda: zkx11.screen_size() == desktop, 15, step=0.05, what="the desktop mode")
        t.check(True, "a key ends the show and the desktop mode comes back")
    except AssertionError:
        t.check(False, "a key ends the show and the desktop mode comes back")
    wid = zkx11.window_id()
    t.equal(zkx11.close_and_wait(proc, wid), 0, "the kiosk start closes with 0")
    t.equal(stored()[-1], a.encode(), "the file handed over during the show is in the list")
finally:
    for p in procs:
        if p.poll() is None:
            p.kill()
            p.wait()
    shutil.rmtree(work, ignore_errors=True)
t.finish()
