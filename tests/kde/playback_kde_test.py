#!/usr/bin/python3
"""Full-screen playback on KDE Plasma's compositor: the real program on the Xwayland of KWin 5.27's
Wayland session (tools/with-kde), real libmpv, seen in what KWin composites.

KWin does not scale a mode that Xwayland emulates (it draws the scaled window cut to the window's
own size), so a picked size is shown there at the output's own size, in a full-screen window in
KWin's hands: the stretched movie fills the output as the picked mode would, keys and clicks end
the show, and the window comes back where it stood. This is the path of every compositor the
program does not know. Keys and clicks come through the dummy Xorg that holds KWin's window. A
white window under the show stands for the desktop, so a show that leaves part of the output
uncovered shows white. KWin itself offers org.freedesktop.ScreenSaver (its screen locker) and hands
every inhibitor on to Plasma's power management, PowerDevil, which lists them; PowerDevil does not
run with KWin alone, so a python3-dbusmock stand-in of its PolicyAgent on the session's bus lists
the show's inhibitor.
Clips are solid colours, 4:3 like the 800x600 mode."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "x11"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wayland"))
import dbus  # noqa: E402
import dbusmock  # noqa: E402
import zkkde  # noqa: E402
import zkplayback  # noqa: E402
import zkwayland  # noqa: E402
import zkx11  # noqa: E402

KIOSK_STARTS = int(os.environ.get("ZK_KDE_STARTS", "5"))
POLICY_AGENT = ("org.kde.Solid.PowerManagement.PolicyAgent", "/org/kde/Solid/PowerManagement/PolicyAgent",
                "org.kde.Solid.PowerManagement.PolicyAgent")

t = zkx11.Failures()
work = tempfile.mkdtemp(prefix="zk-kde-")
program = zkx11.isolated_program(work)
output = zkx11.screen_size()
red = zkplayback.make_clip(work, "red.avi", "red", 60)
shots = os.path.join(zkx11.BUILD_DIR or work, "screenshots")
os.makedirs(shots, exist_ok=True)

# PowerDevil's list of inhibitors, which KWin's screen saver service hands the show's inhibitor to.
agent = dbusmock.DBusTestCase.spawn_server(*POLICY_AGENT, stdout=subprocess.DEVNULL)
agent_mock = dbus.Interface(dbus.SessionBus().get_object(POLICY_AGENT[0], POLICY_AGENT[1]), dbusmock.MOCK_IFACE)
agent_mock.AddMethod(POLICY_AGENT[2], "AddInhibition", "uss", "u",
                     "self.cookie = getattr(self, 'cookie', 4710) + 1; ret = dbus.UInt32(self.cookie)")
agent_mock.AddMethod(POLICY_AGENT[2], "ReleaseInhibition", "u", "", "")

# The desktop: a white window over the whole output, under everything the program shows.
backdrop = subprocess.Popen(["xlogo", "-geometry", "%dx%d+0+0" % output, "-fg", "white", "-bg", "white"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def inhibitors():
    """The inhibitors PowerDevil's stand-in lists now: [(application, reason)]."""
    granted, returned = {}, set()
    for _, method, args in agent_mock.GetCalls():
        if method == "AddInhibition":
            granted[4711 + len(granted)] = (str(args[1]), str(args[2]))
        elif method == "ReleaseInhibition":
            returned.add(int(args[0]))
    return [held for cookie, held in granted.items() if cookie not in returned]


place = zkwayland.main_window
settled = zkwayland.settled_main_window
wait_for = zkwayland.wait_or_say


def keep_picture(label):
    path = os.path.join(work, label.replace(" ", "-").replace("/", "-") + ".png")
    zkkde.picture(keep=path)
    return path


def start(args):
    return zkwayland.start_program(args, program)


def end(proc, label):
    t.equal(zkwayland.terminate(proc), 0, label + ": SIGTERM ends the program with 0")


# Where the main window stands without a show: every show gives it back there.
proc, wid = start([red])
home = settled(wid)[:4]
print("the main window stands at", home)
end(proc, "without a show")


def ends_and_comes_back(proc, wid, label, by_click=False):
    """A key (or a click) ends the show; the window comes back in KWin's hands where it stood,
    drawn whole, and the show's inhibitor is given back."""
    if by_click:
        zkkde.click()
    else:
        zkkde.key("a")
    left = wait_for(lambda: not place(wid)[4] and place(wid)[:4] != (0, 0) + output,
                    label + ": the show's window leaves the output", timeout=15)
    t.check(left is not None, label + (": a click ends the show" if by_click else ": a key ends the show"))
    t.check(proc.poll() is None, label + ": the program goes on after the show")
    if left is None:
        print("    KWin's picture:", keep_picture(label + "-not-ended"), "window", place(wid))
        return False
    back = settled(wid)
    t.equal(back[:4], home, label + ": the window comes back where it stood, with its size")
    whole = wait_for(lambda: zkkde.picture().black_share(back[:4]) < 0.1, label + ": no black in the window",
                     timeout=10)
    t.check(whole is not None, label + ": KWin shows the whole window drawn")
    if whole is None:
        print("    KWin's picture:", keep_picture(label + "-back"), "window", back)
    else:
        zkkde.picture(keep=os.path.join(shots, "kde-%s-back.png" % label.replace(" ", "-")))
    t.equal(zkx11.screen_size(), output, label + ": the X screen kept its size")
    gone = wait_for(lambda: not inhibitors(), label + ": the inhibitor is given back", timeout=10)
    t.check(gone is not None, label + ": after the show no idle inhibitor is left: %s" % inhibitors())
    return back[:4] == home and whole is not None


def shows(mode, extra, label, check_picture):
    """A show in `mode`: its window covers the output in KWin's hands, full screen, with the
    keyboard; `check_picture` holds for what KWin shows; the session is held awake. The process
    and window, or None when no window showed."""
    proc, wid = start(["--play", "--mode=%dx%d" % mode, *extra, red])
    t.check(wid is not None, label + ": the program shows its window")
    if wid is None:
        return proc, None
    placed = wait_for(lambda: place(wid) == (0, 0) + output + (False,), label + ": the window over the output")
    t.check(placed is not None, "%s: the show's window covers the output in KWin's hands (%s)" % (label, place(wid)))
    seen = wait_for(lambda: check_picture(zkkde.picture()), label + ": the picture", timeout=15)
    t.check(seen is not None, label + ": KWin shows the show over the whole output")
    if seen is None:
        print("    KWin's picture:", keep_picture(label), "window", place(wid))
    else:
        zkkde.picture(keep=os.path.join(shots, "kde-%s.png" % label.replace(" ", "-")))
    held = wait_for(lambda: inhibitors(), label + ": the inhibitor", timeout=10)
    t.check(held is not None and [app for app, _ in held] == ["org.example.zukineo"],
            "%s: the show holds one idle inhibitor, listed by the session (%s)" % (label, inhibitors()))
    t.equal(zkx11.screen_size(), output, label + ": the X screen keeps its size")
    return proc, wid


# A picked mode, stretched: the movie fills the whole output, as the mode scaled over it would.
proc, wid = shows((800, 600), ["--stretch"], "800x600 stretched",
                  lambda p: p.corners_and_centre() == ["red"] * 5)
if wid is not None:
    ends_and_comes_back(proc, wid, "800x600 stretched")
end(proc, "800x600 stretched")

# The output's own size: the clip plays in the middle of the show's black; a click ends it.
proc, wid = shows(output, [], "desktop size", lambda p: p.covered_by_show() and p.colour(4, 4) == "black")
if wid is not None:
    ends_and_comes_back(proc, wid, "desktop size", by_click=True)
end(proc, "desktop size")

# Kiosk starts in a picked mode, one after another: each covers the output, a key ends it and the
# window comes back where it stood, drawn whole.
results = []
for number in range(1, KIOSK_STARTS + 1):
    label = "kiosk start %d" % number
    proc, wid = shows((800, 600), ["--loop"], label, zkwayland.Picture.covered_by_show)
    results.append(wid is not None and ends_and_comes_back(proc, wid, label, by_click=number % 2 == 0))
    end(proc, label)
print("kiosk starts at 800x600: %d of %d covered the output, ended and came back whole where they stood"
      % (sum(results), len(results)))

backdrop.terminate()
backdrop.wait()
agent.terminate()
agent.wait()
if not t.failed:
    import shutil
    shutil.rmtree(work, ignore_errors=True)  # kept when something failed: it holds the pictures named above
t.finish()
