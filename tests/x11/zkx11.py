"""Helpers for the x11 tests: start the real zukineo, find its windows, read its controls
through the accessibility bus (AT-SPI), and close it through the window manager.

Tests that read controls run under `dbus-run-session` (see run_with_bus) so that the
program and the test share one session bus; Qt exports its accessibility tree when
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 is set."""

import hashlib
import os
import subprocess
import sys
import tempfile
import time

ZUKINEO = os.environ.get("ZUKINEO", "")
SOURCE_DIR = os.environ.get("ZK_SOURCE_DIR", "")
BUILD_DIR = os.environ.get("ZK_BUILD_DIR", "")
MAIN_TITLE = 'DirectDraw FullScreen MOVIE Player "zuKINEO"'
BOX_TITLE = 'DirectDraw で FullScreen MOVIE 再生 "zuKINEO" ver.2.4.2'  # the program's message boxes
ABOUT_TITLE = "About zuKINEO"


def run_with_bus():
    """Re-executes the calling script inside a private session bus, once."""
    if os.environ.get("ZK_ON_BUS") != "1":
        env = dict(os.environ, ZK_ON_BUS="1")
        os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv, env)


def sh(*args, check=True, timeout=30):
    return subprocess.run(list(args), check=check, timeout=timeout, capture_output=True, text=True).stdout


def start(args=(), env=None, program=None):
    """Starts zukineo with the arguments (bytes or str); returns the Popen. Its output goes to
    unnamed files rather than pipes: a pipe that nobody reads fills up with mpv's warnings and
    would stop the program in the middle of a test."""
    environment = dict(os.environ)
    environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    environment.update(env or {})
    return subprocess.Popen([program or ZUKINEO] + list(args), env=environment,
                            stdout=tempfile.TemporaryFile(), stderr=tempfile.TemporaryFile())


def watchdogs_of(pid):
    """The zukineo-watchdog processes that pid started and that still run: {pid: executable}."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            if parent == pid:
                exe = os.readlink("/proc/%s/exe" % entry)
                if os.path.basename(exe) == "zukineo-watchdog":
                    found[int(entry)] = exe
        except OSError:
            pass
    return found


def wait_for(predicate, timeout=15.0, step=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise AssertionError("timed out waiting for " + what)


def visible_windows(title):
    """The X window ids of the visible top-level windows with exactly this title."""
    out = sh("xdotool", "search", "--onlyvisible", "--name", "^" + _regex(title) + "$", check=False)
    return [int(w) for w in out.split()]


def window_id(title=MAIN_TITLE, timeout=15.0):
    """The X window id of the visible top-level window with exactly this title."""
    def find():
        found = visible_windows(title)
        return found[0] if found else None
    return wait_for(find, timeout, what="window " + title)


def _regex(text):
    return "".join("\\" + c if c in r".^$*+?()[]{}|\\" else c for c in text)


def geometry(wid):
    """(x, y, width, height) of the window's client area on the screen."""
    out = sh("xdotool", "getwindowgeometry", "--shell", str(wid))
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def managed_windows():
    """The ids of the windows the window manager manages (its _NET_CLIENT_LIST)."""
    return {int(line.split()[0], 16) for line in sh("wmctrl", "-l", check=False).splitlines() if line.strip()}


def close_via_wm(wid, timeout=15.0):
    """Asks the window manager to close the window, as its close button does. The window
    manager ignores the request for a window it does not manage yet (created, not yet shown),
    so this waits until it does."""
    wait_for(lambda: wid in managed_windows(), timeout, step=0.05, what="the window manager to manage the window")
    sh("wmctrl", "-i", "-c", hex(wid))


def close_and_wait(proc, wid, timeout=20):
    """Closes the window through the window manager; the program's exit code, or None when
    it did not end in time (it is killed then)."""
    close_via_wm(wid)
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        return None


def screen_size():
    # --current: no probe of the outputs, which would hold the server up while tests poll.
    for line in sh("xrandr", "--current").splitlines():
        if " current " in line:
            part = line.split(" current ")[1].split(",")[0]
            w, h = part.split(" x ")
            return int(w), int(h)
    raise AssertionError("no screen size in xrandr")


def screenshot(path):
    # import, not xwd: xwd shows the inside of Qt's windows as black.
    subprocess.run(["import", "-window", "root", path], check=True)


# --- accessibility ---------------------------------------------------------------------

def accessible_app(pid, timeout=15.0):
    import pyatspi

    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        return None
    return wait_for(find, timeout, what="accessible application")


def find_accessible(root, name, timeout=10.0):
    import pyatspi
    return wait_for(lambda: pyatspi.findDescendant(root, lambda a: a is not None and a.name == name),
                    timeout, what="accessible " + name)


def list_items(listbox, attempts=20):
    """The texts of a list's items. A list the program fills again while it is read (ScreenSize
    when the window moves to another output) takes its old items' accessible objects away under
    the reader, which then gets an error from the bus: the list is read again."""
    from gi.repository import GLib
    for _ in range(attempts):
        try:
            items = []
            for i in range(listbox.childCount):
                child = listbox.getChildAtIndex(i)
                if child is not None and child.getRoleName() in ("list item", "table cell"):
                    items.append(child.name)
            return items
        except GLib.Error:
            time.sleep(0.05)
    raise AssertionError("the list kept changing while it was read")


def extents(accessible):
    """(x, y, width, height) of an accessible on the screen."""
    import pyatspi
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


class Failures:
    """Collects failed checks so one run reports all of them."""

    def __init__(self):
        self.failed = 0
        self.passed = 0

    def check(self, condition, what):
        if condition:
            self.passed += 1
            print("ok   " + what)
        else:
            self.failed += 1
            print("FAIL " + what)

    def equal(self, actual, expected, what):
        self.check(actual == expected, "%s: %r == %r" % (what, actual, expected))

    def finish(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        sys.exit(1 if self.failed else 0)


def isolated_program(directory, source=None):
    """A copy of zukineo (the program it loads, and its watchdog) in `directory`, so that its
    auto-save playlist file is directory/zukineo.INI and the build's own is left alone.
    `source` names another build's zukineo to copy instead of the one under test."""
    import shutil
    source = source or ZUKINEO
    os.makedirs(directory, exist_ok=True)
    program = os.path.join(directory, "zukineo")
    shutil.copy2(source, program)
    for beside in ("zukineo-program.so", "zukineo-watchdog"):
        path = os.path.join(os.path.dirname(source), beside)
        if os.path.exists(path):
            shutil.copy2(path, os.path.join(directory, beside))
    return program


def xrandr_sizes():
    """The distinct sizes of the primary (or first connected) output, in xrandr's order."""
    lines = sh("xrandr").splitlines()
    sizes, inside, chosen = [], False, None
    outputs = [l for l in lines if " connected" in l]
    primary = [l for l in outputs if " connected primary" in l]
    chosen = (primary or outputs)[0].split()[0]
    for line in lines:
        if not line.startswith(" "):
            inside = line.split()[0] == chosen if line.split() else False
            continue
        if inside:
            name = line.split()[0]
            size = name.split("_")[0]
            if "x" in size and size not in sizes:
                sizes.append(size)
    return sizes


def click_accessible(accessible):
    x, y, w, h = extents(accessible)
    sh("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")


def select_line(app, list_name, text):
    """Selects the line `text` of a list as a user would: a click on its first visible line,
    Home, then the arrow keys, since the wanted line may lie outside the visible ones."""
    listbox = find_accessible(app, list_name)
    lines = wait_for(lambda: list_items(listbox), what=list_name + " lines")
    x, y, w, h = extents(listbox)
    sh("xdotool", "mousemove", str(x + 8), str(y + 8), "click", "1")
    sh("xdotool", "key", "Home")
    for _ in range(lines.index(text)):
        sh("xdotool", "key", "Down")


# --- a barrier: the program has read everything sent to it before -------------------------

def _xlib():
    import ctypes
    import ctypes.util
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    x.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("type", ctypes.c_int), ("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
    return x, Event


_ping_token = [1000]


def ping(wid, timeout=15.0):
    """Sends the window manager's _NET_WM_PING to the program's window `wid` and waits for its
    answer. Qt answers from the loop that reads the X events, in the order they came, so once
    the answer is here every key and click sent before the ping has been read; a key that Qt
    queued while answering is handled before the next ping is answered. barrier() pings three
    times, after which every earlier input has been handled."""
    import select
    x, Event = _xlib()
    display = x.XOpenDisplay(None)
    if not display:
        raise AssertionError("no X display for the ping")
    try:
        root = x.XDefaultRootWindow(display)
        protocols = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
        net_wm_ping = x.XInternAtom(display, b"_NET_WM_PING", 0)
        x.XSelectInput(display, root, 1 << 17)  # StructureNotifyMask: Qt sends the answer to the root with it
        _ping_token[0] += 1
        token = _ping_token[0]
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = wid
        event.xclient.message_type = protocols
        event.xclient.format = 32
        event.xclient.data[0] = net_wm_ping
        event.xclient.data[1] = token
        event.xclient.data[2] = wid
        x.XSendEvent(display, wid, 0, 0, ctypes_pointer(event))
        x.XFlush(display)
        deadline = time.monotonic() + timeout
        fd = x.XConnectionNumber(display)
        answer = Event()
        while time.monotonic() < deadline:
            while x.XPending(display):
                x.XNextEvent(display, ctypes_pointer(answer))
                c = answer.xclient
                if answer.type == 33 and c.message_type == protocols and c.data[0] == net_wm_ping and c.data[1] == token:
                    return True
            select.select([fd], [], [], 0.05)
        raise AssertionError("the program did not answer a ping within %.0f s" % timeout)
    finally:
        x.XCloseDisplay(display)


def ctypes_pointer(value):
    import ctypes
    return ctypes.byref(value)


def barrier(wid):
    for _ in range(3):
        ping(wid)


def handover_socket(ini):
    """The hand-over socket of the program whose auto-save file is ini: in the runtime folder when
    it is ours alone, else in /tmp/zukineo-<uid>, named after the file."""
    folder = "/tmp/zukineo-%d" % os.geteuid()
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    if runtime.startswith("/"):
        try:
            st = os.lstat(runtime)
            if st.st_uid == os.geteuid() and (st.st_mode & 0o077) == 0:
                folder = runtime
        except OSError:
            pass
    return os.path.join(folder, "zukineo-" + hashlib.sha256(os.fsencode(ini)).hexdigest()[:16])
