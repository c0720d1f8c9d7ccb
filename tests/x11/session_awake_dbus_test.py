#!/usr/bin/python3
"""The session's idle inhibitor over D-Bus, on the real program, against stand-ins of the desktop
services on a private session bus (python3-dbusmock): GNOME's session manager where it runs
(even beside the freedesktop service), else org.freedesktop.ScreenSaver, else the portal. Each
show asks once, at its start, and releases with the cookie (or the request handle) it was given
when it ends, by a key, at the end of the list or by SIGTERM, even when the grant comes after the
show has ended; nothing is asked outside a show.
Without a session bus the show plays all the same."""

import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zkx11  # noqa: E402
import zkplayback  # noqa: E402

zkx11.run_with_bus()

import dbus  # noqa: E402
import dbusmock  # noqa: E402

t = zkx11.Failures()
work = tempfile.mkdtemp(prefix="zk-awake-dbus-")
desktop = zkx11.screen_size()
long_clip = zkplayback.make_clip(work, "white.avi", "white", 30)
short_clip = zkplayback.make_clip(work, "blue.avi", "blue", 2)
IDLE = 8
APP_ID = "org.example.zukineo"

GNOME = ("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager")
SCREENSAVER = ("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver")
PORTAL = ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Inhibit")
# Each grant gets a cookie of its own, so a release with the wrong one shows.
NEXT_COOKIE = "self.cookie = getattr(self, 'cookie', 4710) + 1; ret = dbus.UInt32(self.cookie)"


class Service:
    """A stand-in desktop service on the test's session bus, recording the calls it gets."""

    def __init__(self, names, methods):
        name, path, interface = names
        self.process = dbusmock.DBusTestCase.spawn_server(name, path, interface, stdout=subprocess.DEVNULL)
        self.bus = dbusmock.DBusTestCase.get_dbus()
        self.name = name
        self.mock = dbus.Interface(self.bus.get_object(name, path), dbusmock.MOCK_IFACE)
        for method in methods:
            self.mock.AddMethod(interface, *method)

    def calls(self, path=None):
        """[(method, [arguments])] in order."""
        mock = self.mock if path is None else dbus.Interface(self.bus.get_object(self.name, path), dbusmock.MOCK_IFACE)
        return [(str(method), [a for a in args]) for _, method, args in mock.GetCalls()]

    def stop(self):
        self.process.terminate()
        self.process.wait()


def gnome_session():
    return Service(GNOME, [("Inhibit", "susu", "u", NEXT_COOKIE), ("Uninhibit", "u", "", "")])


def freedesktop_screensaver():
    return Service(SCREENSAVER, [("Inhibit", "ss", "u", NEXT_COOKIE), ("UnInhibit", "u", "", "")])


def portal():
    # The inhibitor lasts as long as the request object whose path Inhibit returns.
    grant = ("self.n = getattr(self, 'n', 0) + 1\n"
             "path = '/org/freedesktop/portal/desktop/request/zk/%d' % self.n\n"
             "self.AddObject(path, 'org.freedesktop.portal.Request', {}, [('Close', '', '', '')])\n"
             "ret = dbus.ObjectPath(path)")
    return Service(PORTAL, [("Inhibit", "sua{sv}", "o", grant)])


class Program:
    """A copy of the program in a folder of its own, windowed, with the items."""

    def __init__(self, name, items, env=None):
        folder = os.path.join(work, name)
        self.program = zkx11.isolated_program(folder)
        self.proc = zkx11.start(items, env=env, program=self.program)
        self.wid = zkx11.window_id()
        self.app = zkx11.accessible_app(self.proc.pid) if env is None else None

    def play(self):
        zkx11.select_line(self.app, "ScreenSize", "800x600(32)")
        zkx11.click_accessible(zkx11.find_accessible(self.app, "Play"))
        self.wait_show()

    def wait_show(self):
        zkx11.wait_for(lambda: zkx11.screen_size() == (800, 600), 20, step=0.05, what="the show's switch")

    def wait_desktop(self):
        zkx11.wait_for(lambda: zkx11.screen_size() == desktop, 20, step=0.05, what="the desktop mode")

    def key(self):
        zkx11.sh("xdotool", "key", "q")
        self.wait_desktop()

    def terminate(self):
        self.proc.send_signal(signal.SIGTERM)
        return self.proc.wait(timeout=20)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def wait_calls(service, count, path=None, what="calls"):
    try:
        zkx11.wait_for(lambda: len(service.calls(path)) >= count, 10, step=0.1, what=what)
    except AssertionError:
        pass
    return service.calls(path)


def quiet(service, seconds=1.5):
    """The calls the service got, after a while of nothing new."""
    time.sleep(seconds)
    return service.calls()


# GNOME's session manager wins over the freedesktop service that GNOME also runs.
gnome = gnome_session()
screensaver = freedesktop_screensaver()
program = Program("gnome", [long_clip])
try:
    t.equal(quiet(gnome), [], "GNOME: nothing asked before a show")
    program.play()
    calls = wait_calls(gnome, 1)
    t.equal(calls, [("Inhibit", [APP_ID, program.wid, calls[0][1][2] if calls else "", IDLE])],
            "GNOME: one Inhibit at the show's start, with the main window and the idle flag")
    t.check(calls and str(calls[0][1][2]) != "", "GNOME: the inhibitor gives a reason")
    program.key()
    calls = wait_calls(gnome, 2)
    t.equal(calls[1:], [("Uninhibit", [4711])], "GNOME: released with its cookie when a key ends the show")
    t.equal(quiet(gnome)[2:], [], "GNOME: nothing asked after the show")
    # A second show, ended by SIGTERM: released before the program has gone.
    program.play()
    wait_calls(gnome, 3)
    t.equal(program.terminate(), 0, "GNOME: SIGTERM during the show closes the program with 0")
    calls = wait_calls(gnome, 4)
    t.equal([c[0] for c in calls[2:]], ["Inhibit", "Uninhibit"], "GNOME: the second show asks once and releases")
    t.equal(calls[3:], [("Uninhibit", [4712])], "GNOME: released with the second cookie on SIGTERM")
    t.equal(screensaver.calls(), [], "GNOME: the freedesktop service is not asked beside it")
finally:
    program.close()
    gnome.stop()
    screensaver.stop()

# The freedesktop service alone (KDE, Xfce, LXQt); a show that ends at the end of its list.
screensaver = freedesktop_screensaver()
program = Program("freedesktop", [short_clip])
try:
    t.equal(quiet(screensaver), [], "freedesktop: nothing asked before a show")
    program.play()
    program.wait_desktop()
    calls = wait_calls(screensaver, 2)
    t.equal(calls[:1], [("Inhibit", [APP_ID, calls[0][1][1] if calls else ""])],
            "freedesktop: one Inhibit at the show's start")
    t.equal(calls[1:], [("UnInhibit", [4711])], "freedesktop: released with its cookie at the end of the list")
    t.equal(quiet(screensaver)[2:], [], "freedesktop: nothing asked after the show")
finally:
    program.close()
    screensaver.stop()

# A service that answers after the show has ended: the inhibitor it grants then is released at once.
slow = Service(SCREENSAVER, [("Inhibit", "ss", "u", "import time; time.sleep(3); " + NEXT_COOKIE),
                             ("UnInhibit", "u", "", "")])
program = Program("late", [long_clip])
try:
    program.play()
    # The call is in flight (the service answers 3 s later) before the key ends the show; a key
    # that came earlier would end it before the services that are not there had said so.
    wait_calls(slow, 1)
    program.key()
    calls = wait_calls(slow, 2)
    t.equal([c[0] for c in calls], ["Inhibit", "UnInhibit"], "late answer: asked once, and released")
    t.equal(calls[1:], [("UnInhibit", [4711])], "late answer: released with the cookie that came after the show")
finally:
    program.close()
    slow.stop()

# The portal alone: the request handle it returns is closed when the show ends.
inhibit_portal = portal()
program = Program("portal", [long_clip])
try:
    program.play()
    calls = wait_calls(inhibit_portal, 1)
    t.equal([(c[0], c[1][:2]) for c in calls], [("Inhibit", ["x11:%x" % program.wid, IDLE])],
            "portal: one Inhibit at the show's start, for the main window, with the idle flag")
    program.key()
    request = "/org/freedesktop/portal/desktop/request/zk/1"
    t.equal(wait_calls(inhibit_portal, 1, path=request), [("Close", [])], "portal: the request is closed when the show ends")
finally:
    program.close()
    inhibit_portal.stop()

# No session bus at all: the show plays and ends as ever.
empty_runtime = tempfile.mkdtemp(prefix="zk-runtime-")
no_bus = {"DBUS_SESSION_BUS_ADDRESS": "", "XDG_RUNTIME_DIR": empty_runtime}
program = Program("nobus", ["--play", "--mode=800x600", long_clip], env=no_bus)
try:
    program.wait_show()
    t.check(zkx11.wait_for(lambda: zkplayback.centre_colour() == "white", 10, what="the first picture"),
            "no bus: the show plays")
    program.key()
    t.equal(program.terminate(), 0, "no bus: the program closes with 0")
finally:
    program.close()
t.finish()
