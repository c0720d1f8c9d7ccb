#!/usr/bin/python3
"""Full-screen playback on Debian's own desktop: the real program on the Xwayland of a headless
GNOME 43 session (tools/with-gnome), real libmpv, seen through the shell's own screenshots.

Xwayland emulates a display mode for the program alone and mutter scales the show's window over
the output, so the audience sees the picked mode's picture stretched over the whole output while
the X screen keeps its size. Keys go through mutter's RemoteDesktop API, as a keyboard's do. The
session locks 5 s after the last input: the test holds it awake itself while it looks at
placements, and lets it go for the case that checks that a show keeps it awake.
Clips are solid colours, 4:3 like the 800x600 mode, so a show of one fills its mode."""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "x11"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wayland"))
import zkgnome  # noqa: E402
import zkplayback  # noqa: E402
import zkwayland  # noqa: E402
import zkx11  # noqa: E402

PLACEMENT_STARTS = int(os.environ.get("ZK_GNOME_STARTS", "10"))
LATE_SHELL_STARTS = int(os.environ.get("ZK_GNOME_LATE_STARTS", "5"))

t = zkx11.Failures()
work = tempfile.mkdtemp(prefix="zk-gnome-")
program = zkx11.isolated_program(work)
output = zkx11.screen_size()
red = zkplayback.make_clip(work, "red.avi", "red", 60)
devices = zkgnome.Input()
# Awake while the test looks at placements; woken first, as the session starts locked.
awake = zkgnome.Awake()
zkgnome.wake(devices)
awake.__enter__()


# The main window's place, the waits that say what they waited for in vain, and the place once
# it has settled: the same helpers as the sway and KDE tiers'.
place = zkwayland.main_window
wait_for = zkwayland.wait_or_say
settled = zkwayland.settled_main_window


def covers(picture):
    """The show covers the output: a grid of points over all of it is the show's black or the
    clip's red, and the middle is red."""
    w, h = picture.width, picture.height
    points = [(4 + (w - 8) * c // 23, 4 + (h - 8) * r // 15) for c in range(24) for r in range(16)]
    return (picture.colour(w // 2, h // 2) == "red"
            and all(picture.colour(x, y) in ("black", "red") for x, y in points))


def keep_picture(label):
    path = os.path.join(work, label.replace(" ", "-").replace("/", "-") + ".png")
    zkgnome.picture(keep=path)
    return path


def end(proc, label):
    t.equal(zkwayland.terminate(proc), 0, label + ": SIGTERM ends the program with 0")


# Where the main window stands without a show: every show gives it back there.
proc = zkx11.start([red], program=program)
wid = zkx11.window_id()
home = settled(wid)[:4]
print("the main window stands at", home)
end(proc, "without a show")


def start(args):
    return zkwayland.start_program(args, program)


def show(mode, extra=()):
    return start(["--play", "--mode=%dx%d" % mode, *extra, red])


def active_window():
    """The window that mutter has given the keyboard (_NET_ACTIVE_WINDOW), as a number."""
    text = zkx11.sh("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False)
    try:
        return int(text.rsplit(" ", 1)[1], 16)
    except (IndexError, ValueError):
        return None


def ends_and_comes_back(proc, wid, shown, label, await_keyboard=False):
    """A key ends the show; the window leaves the show's place `shown` and comes back managed,
    where it stood before, drawn whole. The facts, for the loop's report. With await_keyboard the
    key comes once mutter has given the show's window the keyboard: a shell that was stopped
    while the program started maps, frames and focuses the window in one burst when it goes on,
    and a key pressed before the focus goes to nobody, as it would for a person."""
    if await_keyboard:
        focused = wait_for(lambda: active_window() == int(wid), label + ": the show has the keyboard", timeout=15)
        t.check(focused is not None, label + ": the show's window gets the keyboard")
    devices.key(zkgnome.KEY_A)
    started = time.monotonic()
    left = wait_for(lambda: not place(wid)[4] and place(wid)[:4] != shown,
                    label + ": the window is managed again", timeout=15)
    facts = {"ended": left is not None and proc.poll() is None, "ended_after": round(time.monotonic() - started, 1)}
    t.check(left is not None, label + ": a key ends the show")
    t.check(proc.poll() is None, label + ": the program goes on after the show")
    if left is None:
        return facts
    back = settled(wid)
    facts["back"] = back[:4]
    t.equal(back[:4], home, label + ": the window comes back where it stood, with its size")
    whole = wait_for(lambda: zkgnome.picture().black_share(back[:4]) < 0.1, label + ": no black in the window",
                     timeout=10)
    facts["whole"] = whole is not None
    t.check(whole is not None, "%s: the shell shows the whole window drawn" % label)
    if whole is None:
        print("    the shell's picture:", keep_picture(label + "-back"), "window", back)
    t.equal(zkx11.screen_size(), output, label + ": the X screen kept its size")
    return facts


def stretched_case():
    """A smaller mode, stretched: the movie fills the mode, and mutter scales the mode to the output."""
    proc, wid = show((800, 600), ["--stretch"])
    t.check(wid is not None, "800x600: the program shows its window")
    if wid is None:
        return
    placed = wait_for(lambda: place(wid)[:4] == (0, 0, 800, 600), "the window at the mode's size")
    t.check(placed is not None, "800x600: the show's window has the mode's size at the output's place")
    filled = wait_for(lambda: zkgnome.picture().corners_and_centre() == ["red"] * 5, "red over the output")
    t.check(filled is not None, "800x600: the movie fills the output, corners and centre")
    if filled is None:
        print("    the shell's picture:", keep_picture("800x600-show"), "window", place(wid))
    t.equal(zkx11.screen_size(), output, "800x600: the X screen keeps its size")
    ends_and_comes_back(proc, wid, (0, 0, 800, 600), "800x600")
    end(proc, "800x600")


def desktop_case():
    """The output's own size: nothing to emulate, mutter makes the window full screen; the clip
    stands unscaled in the middle."""
    proc, wid = show(output)
    t.check(wid is not None, "desktop size: the program shows its window")
    if wid is None:
        return
    placed = wait_for(lambda: place(wid)[:4] == (0, 0) + output, "the window over the output")
    t.check(placed is not None, "desktop size: the show's window covers the output")
    centred = wait_for(lambda: zkgnome.picture().colour(output[0] // 2, output[1] // 2) == "red"
                       and zkgnome.picture().colour(4, 4) == "black", "the clip in the middle")
    t.check(centred is not None, "desktop size: the clip plays in the middle of a black screen")
    ends_and_comes_back(proc, wid, (0, 0) + output, "desktop size")
    end(proc, "desktop size")


def late_shell_case(number):
    """A kiosk start at the desktop size while the shell lags behind, as on a loaded machine: it is
    stopped while the program starts, and goes on 1.5 s after the program has made its window, so
    that it frames the window, maps it and shows it in one burst. The show's bounds to come back
    to were once taken with the frame that Qt had half read by then: the window came back one
    title bar lower, or elsewhere and taller, in about four such starts of ten."""
    label = "desktop size, late shell %d" % number
    with zkgnome.Stopped():
        proc = zkx11.start(["--play", "--mode=%dx%d" % output, red], program=program)
        title = "^%s$" % zkx11._regex(zkx11.MAIN_TITLE)
        made = wait_for(lambda: zkx11.sh("xdotool", "search", "--name", title, check=False).split(),
                        "the program's window, made while the shell is stopped", timeout=30)
        time.sleep(1.5)
    t.check(made is not None, label + ": the program makes its window")
    try:
        wid = zkx11.window_id(timeout=30)
    except AssertionError as error:
        print("   ", error)
        wid = None
    t.check(wid is not None, label + ": the window shows")
    if wid is None:
        proc.kill()
        proc.wait()
        return
    placed = wait_for(lambda: place(wid)[:4] == (0, 0) + output, "the window over the output")
    t.check(placed is not None, label + ": the show's window covers the output")
    ends_and_comes_back(proc, wid, (0, 0) + output, label, await_keyboard=True)
    end(proc, label)


stretched_case()
desktop_case()
for late_start in range(1, LATE_SHELL_STARTS + 1):
    late_shell_case(late_start)

# A kiosk start in a smaller mode, many times: the show covers the output, a key ends it and the
# window comes back where it stood, every time (mutter once raced the program here about half the
# time).
results = []
for start_number in range(1, PLACEMENT_STARTS + 1):
    label = "kiosk start %d" % start_number
    proc, wid = start(["--play", "--loop", "--mode=800x600", red])
    t.check(wid is not None, label + ": the program shows its window")
    if wid is None:
        results.append({"start": start_number, "window": None, "covered": False, "ended": False})
        continue
    placed = wait_for(lambda: place(wid)[:4] == (0, 0, 800, 600), "the window at the mode's size",
                      timeout=10)
    # It stays there: a window manager that answers late moves it after it first stood right.
    stands = settled(wid, still=1.0)
    facts = {"start": start_number, "show": stands[:4]}
    t.equal(stands[:4], (0, 0, 800, 600), label + ": the show's window has the mode's size at the output's place")
    # The clip plays unscaled in the middle of the show's black: nothing of the desktop (its blue,
    # the top bar's lettering) shows anywhere.
    covered = wait_for(lambda: covers(zkgnome.picture()), "the show over the whole output", timeout=10)
    facts["covered"] = covered is not None
    t.check(covered is not None, label + ": the show covers the output")
    if covered is None:
        print("    the shell's picture:", keep_picture(label), "window", stands)
    facts.update(ends_and_comes_back(proc, wid, (0, 0, 800, 600), label))
    end(proc, label)
    results.append(facts)
print("kiosk starts at 800x600, one line each:")
for facts in results:
    print("   ", facts)
print("covered %d of %d, ended by a key %d, back where it stood %d" % (
    sum(f["covered"] for f in results), len(results), sum(f["ended"] for f in results),
    sum(f.get("back") == home for f in results)))

def awake_case():
    """A show keeps the session awake: nothing holds it now but the show. Idle starts from the wake."""
    zkgnome.wake(devices)
    proc, wid = show((800, 600), ["--loop"])
    t.check(wid is not None, "awake: the program shows its window")
    if wid is None:
        return
    woke = time.monotonic()
    asleep_at = None
    held = []
    while time.monotonic() - woke < 12:
        st = zkgnome.state()
        if zkgnome.asleep(st) and asleep_at is None:
            asleep_at = (round(time.monotonic() - woke, 1), st)
        held = held or [i for i in zkgnome.inhibitors() if i["flags"] is not None and i["flags"] & zkgnome.IDLE]
        time.sleep(0.5)
    t.check(asleep_at is None, "a show keeps the session awake (idle-delay 5 s, 12 s of show): went idle at %s"
            % (asleep_at,))
    t.check(bool(held), "the show holds an idle inhibitor: %s" % held)
    shown = covers(zkgnome.picture())
    t.check(shown, "the show is still on the screen after 12 s")
    if not shown:
        print("    the shell's picture:", keep_picture("awake"))
    # The key wakes the session if the show did not keep it awake, and ends the show; the
    # session's own settings apply again afterwards.
    zkgnome.wake(devices)
    devices.key(zkgnome.KEY_A)
    wait_for(lambda: place(wid)[:4] == home, "the show ends", timeout=15)
    gone = wait_for(lambda: not [i for i in zkgnome.inhibitors() if i["flags"] and i["flags"] & zkgnome.IDLE],
                    "the inhibitor goes", timeout=5)
    t.check(gone is not None, "after the show, no idle inhibitor is left: %s" % zkgnome.inhibitors())
    # Idle comes 5 s after the key; a shell that lags on a loaded machine (the late-shell starts
    # above stopped it several times) may take longer to lock, never forever.
    slept = wait_for(lambda: zkgnome.asleep(zkgnome.state()), "the session goes idle after the show", timeout=25,
                     step=0.5)
    t.check(slept is not None, "after the show the session goes idle again as set")
    end(proc, "awake")


awake.__exit__()
awake_case()

devices.stop()
zkgnome.remove_shots()
if not t.failed:
    import shutil
    shutil.rmtree(work, ignore_errors=True)  # kept when something failed: it holds the pictures named above
t.finish()
