"""Helpers for the GNOME tests (a headless GNOME 43 session through tools/with-gnome): what the
shell shows (org.gnome.Shell.Screenshot), keys and pointer moves that mutter itself sees (its
RemoteDesktop D-Bus API; xdotool's input would stay inside Xwayland), the session's idle, lock
and blanking, the idle inhibitors it holds, and the shell stopped for a while (a window manager
that lags behind). The x11 tier's helpers start the program and find its windows; the wayland
tier's read a picture and an X window's place."""

import os
import signal
import sys
import tempfile
import time

from gi.repository import Gio, GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "x11"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wayland"))
import zkwayland  # noqa: E402

_session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
_system = Gio.DBusConnection.new_for_address_sync(
    os.environ["ZK_GNOME_SYSTEM_BUS"],
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

KEY_A = 0x61
KEY_SHIFT = 0xffe1
IDLE = 8  # gnome-session's inhibitor flag for idle
PRESENCE_IDLE = 3


def call(dest, path, iface, method, args=None, timeout=25000, bus=None):
    return (bus or _session).call_sync(dest, path, iface, method, args, None, Gio.DBusCallFlags.NONE, timeout,
                                       None).unpack()


def prop(dest, path, iface, name, bus=None):
    return call(dest, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (iface, name)), bus=bus)[0]


# Only a few names may take the shell's screenshots: the test owns one of them.
call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
     GLib.Variant("(su)", ("org.gnome.Screenshot", 4)))
_shots = tempfile.mkdtemp(prefix="zk-gnome-shots-")
os.chmod(_shots, 0o777)  # the shell writes them as the session's user
_shot_count = 0


def picture(keep=None):
    """What the shell shows now (zkwayland.Picture); `keep` names a file to copy it to."""
    global _shot_count
    _shot_count += 1
    path = os.path.join(_shots, "shot-%d.png" % _shot_count)
    ok, _ = call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                 "Screenshot", GLib.Variant("(bbs)", (False, False, path)), timeout=30000)
    if not ok:
        raise AssertionError("the shell took no screenshot")
    try:
        if keep:
            import shutil
            shutil.copyfile(path, keep)
        return zkwayland.Picture(path)
    finally:
        os.unlink(path)


class Input:
    """A virtual keyboard and pointer of mutter's (one RemoteDesktop session) for the whole test.
    The first key of a new virtual keyboard is lost in a headless session: a Shift goes first."""

    def __init__(self):
        self.path = call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                         "org.gnome.Mutter.RemoteDesktop", "CreateSession")[0]
        self._rd("Start", None)
        time.sleep(0.3)
        self.key(KEY_SHIFT)
        time.sleep(0.5)

    def _rd(self, method, args):
        call("org.gnome.Mutter.RemoteDesktop", self.path, "org.gnome.Mutter.RemoteDesktop.Session", method, args)

    def key(self, keysym):
        self._rd("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, True)))
        time.sleep(0.05)
        self._rd("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, False)))

    def nudge(self):
        """A small pointer move there and back: user activity, away from the hot corner."""
        for dx in (3.0, -3.0):
            self._rd("NotifyPointerMotionRelative", GLib.Variant("(dd)", (dx, 0.0)))
            time.sleep(0.05)

    def stop(self):
        self._rd("Stop", None)


def wake(devices):
    """Unlocks the session (as a password would) and moves the pointer: idle starts again from 0
    and the shield goes."""
    try:
        call("org.freedesktop.login1", "/org/freedesktop/login1/session/gn1", "org.freedesktop.login1.Session",
             "Unlock", bus=_system)
    except GLib.Error:
        pass
    devices.nudge()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        st = state()
        if st["shield"] is False and st["powersave"] == 0:
            return st
        time.sleep(0.2)
        devices.nudge()
    raise AssertionError("the session did not wake: %s" % state())


def state():
    """The session's idle time (ms), presence (3: idle), whether the lock's shield is up, whether
    logind's session is locked, the display's power save mode (0: on), and whether idle is
    inhibited."""
    st = {}
    st["idle_ms"] = call("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                         "org.gnome.Mutter.IdleMonitor", "GetIdletime")[0]
    st["presence"] = prop("org.gnome.SessionManager", "/org/gnome/SessionManager/Presence",
                          "org.gnome.SessionManager.Presence", "status")
    st["shield"] = call("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "GetActive")[0]
    st["locked"] = prop("org.freedesktop.login1", "/org/freedesktop/login1/session/gn1",
                        "org.freedesktop.login1.Session", "LockedHint", bus=_system)
    st["powersave"] = prop("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                           "org.gnome.Mutter.DisplayConfig", "PowerSaveMode")
    st["idle_inhibited"] = call("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager",
                                "IsInhibited", GLib.Variant("(u)", (IDLE,)))[0]
    return st


def asleep(st):
    """The session went idle: idle presence, the lock's shield, or the display blanked."""
    return st["presence"] == PRESENCE_IDLE or st["shield"] or st["locked"] or st["powersave"] != 0


def inhibitors():
    """gnome-session's inhibitors: [{app, flags, reason, xid}]."""
    found = []
    for path in call("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager",
                     "GetInhibitors")[0]:
        def get(method):
            try:
                return call("org.gnome.SessionManager", path, "org.gnome.SessionManager.Inhibitor", method)[0]
            except GLib.Error:
                return None
        found.append({"app": get("GetAppId"), "flags": get("GetFlags"), "reason": get("GetReason"),
                      "xid": get("GetToplevelXid")})
    return found


class Awake:
    """The test's own idle inhibitor: without it the session locks 5 s after the last input, and
    the lock hides whatever a placement test looks at."""

    def __enter__(self):
        self.cookie = call("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager",
                           "Inhibit", GLib.Variant("(susu)", ("zk-gnome-test", 0, "a test looks at the screen", IDLE)))[0]
        return self

    def __exit__(self, *_):
        call("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "Uninhibit",
             GLib.Variant("(u)", (self.cookie,)))


def remove_shots():
    """Removes the folder the shell wrote its screenshots into."""
    import shutil
    shutil.rmtree(_shots, ignore_errors=True)


def shell_pid():
    """The gnome-shell of this session: the parent of the Xwayland that serves $DISPLAY."""
    display = os.environ["DISPLAY"].encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry, "rb") as f:
                if f.read().strip() != b"Xwayland":
                    continue
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                if display not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/stat" % entry, "rb") as f:
                return int(f.read().rsplit(b")", 1)[1].split()[1])
        except OSError:
            continue
    raise AssertionError("no Xwayland of this session on " + os.environ["DISPLAY"])


class Stopped:
    """The shell stopped (SIGSTOP) for the block, and going on (SIGCONT) whatever happens in it:
    mutter then lags behind the program as a loaded machine's does."""

    def __init__(self):
        self.pid = shell_pid()

    def __enter__(self):
        os.kill(self.pid, signal.SIGSTOP)
        return self

    def __exit__(self, *_):
        os.kill(self.pid, signal.SIGCONT)
