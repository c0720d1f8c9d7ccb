"""Helpers for the Wayland tests: the compositor's picture (grim), keys (wtype) and the X
windows of the program as Xwayland has them. The x11 tier's helpers (zkx11) start the program
and find its windows."""

import glob
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "x11"))
import zkx11  # noqa: E402


class Picture:
    """The compositor's output as grim takes it: what the audience sees. Given a PNG file (another
    compositor's screenshot), that picture."""

    def __init__(self, png=None):
        if png is not None:
            self._read(png)
            return
        with tempfile.NamedTemporaryFile(suffix=".png") as grabbed:
            subprocess.run(["grim", grabbed.name], check=True, timeout=30)
            self._read(grabbed.name)

    def _read(self, png):
        size = subprocess.run(["identify", "-format", "%w %h", png], check=True, capture_output=True,
                              text=True).stdout.split()
        self.width, self.height = int(size[0]), int(size[1])
        self.rgb = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def colour(self, x, y):
        r, g, b = self.at(x, y)
        for name, (cr, cg, cb) in {"red": (255, 0, 0), "black": (0, 0, 0), "white": (255, 255, 255)}.items():
            if abs(r - cr) < 60 and abs(g - cg) < 60 and abs(b - cb) < 60:
                return name
        return "other"

    def corners_and_centre(self, inset=4):
        w, h = self.width, self.height
        points = [(inset, inset), (w - 1 - inset, inset), (inset, h - 1 - inset), (w - 1 - inset, h - 1 - inset),
                  (w // 2, h // 2)]
        return [self.colour(x, y) for x, y in points]

    def covered_by_show(self):
        """The show covers the output: a grid of points over all of it is the show's black or the
        clip's red (none of the desktop, none of the main window), and the middle is red."""
        w, h = self.width, self.height
        points = [(4 + (w - 8) * c // 23, 4 + (h - 8) * r // 15) for c in range(24) for r in range(16)]
        return self.colour(w // 2, h // 2) == "red" and all(self.colour(x, y) in ("black", "red") for x, y in points)

    def black_share(self, rect, columns=24, rows=16):
        """The share of a grid of points inside rect = (x, y, w, h) that is pure black."""
        x, y, w, h = rect
        points = [(x + 4 + (w - 8) * c // (columns - 1), y + 4 + (h - 8) * r // (rows - 1))
                  for c in range(columns) for r in range(rows)]
        black = sum(1 for px, py in points if max(self.at(px, py)) < 8)
        return black / len(points)


def type_text(text):
    """Types text through the compositor's virtual keyboard. wtype makes a new keyboard each
    time; without the pause before typing, Xwayland has not taken its keymap yet and loses the
    press (400 ms were not always enough on a loaded machine with the sanitizer build)."""
    zkx11.sh("wtype", "-s", "1000", text)


def window(wid):
    """(x, y, width, height, override_redirect) of an X window as the server has it."""
    info = {}
    for line in zkx11.sh("xwininfo", "-id", str(wid)).splitlines():
        if ":" in line:
            k, v = line.strip().split(":", 1)
            info[k.strip()] = v.strip()
    return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]), int(info["Width"]),
            int(info["Height"]), info.get("Override Redirect State") == "yes")


def autolaunched_buses():
    """The dbus-launch --autolaunch processes that belong to this X display."""
    found = []
    display = os.environ.get("DISPLAY", "")
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                args = f.read().split(b"\0")
            if not args or os.path.basename(args[0]) != b"dbus-launch" or b"--autolaunch" not in args:
                continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                environment = f.read().split(b"\0")
            if ("DISPLAY=" + display).encode() in environment:
                found.append(int(entry))
        except OSError:
            pass
    return found


def swaymsg(*args):
    """sway's answer to an IPC message, as JSON. Its socket lies beside the Wayland socket."""
    folder = os.path.dirname(os.environ["WAYLAND_DISPLAY"])
    sockets = glob.glob(os.path.join(folder, "sway-ipc.*.sock"))
    if not sockets:
        raise AssertionError("no sway IPC socket in " + folder)
    out = subprocess.run(["swaymsg", "-r", *args], check=True, capture_output=True, text=True, timeout=30,
                         env=dict(os.environ, SWAYSOCK=sockets[0])).stdout
    return json.loads(out) if out.strip() else None


def focused_node():
    """sway's focused node as (type, name, X window id), or None: where a key typed now goes."""
    def walk(node):
        if node.get("focused"):
            return node.get("type"), node.get("name"), node.get("window")
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            found = walk(child)
            if found:
                return found
        return None
    return walk(swaymsg("-t", "get_tree"))


def output_transform():
    """The transform of the first output, as sway names it ("normal", "90", "180", "270")."""
    return swaymsg("-t", "get_outputs")[0]["transform"]


def turn_output(transform):
    """Turns the first output; returns once Xwayland's screen shows it turned."""
    name = swaymsg("-t", "get_outputs")[0]["name"]
    swaymsg("output", name, "transform", transform)
    w, h = zkx11.screen_size()
    upright = transform in ("normal", "180")
    wanted = (max(w, h), min(w, h)) if upright else (min(w, h), max(w, h))
    zkx11.wait_for(lambda: zkx11.screen_size() == wanted, 10, step=0.1, what="the output turned " + transform)
    return wanted


def main_window(wid):
    """window() of the main window: (x, y, w, h, override_redirect). The window is looked up again
    by its title when `wid` has gone (a new border may give a new native window)."""
    for found in [wid] + zkx11.visible_windows(zkx11.MAIN_TITLE):
        try:
            return window(found)
        except Exception:
            continue
    return (None, None, None, None, None)


def settled_main_window(wid, still=1.5, timeout=15.0):
    """main_window() once it has not changed for `still` seconds."""
    deadline = time.monotonic() + timeout
    last, since = main_window(wid), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.2)
        now = main_window(wid)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= still:
            break
    return last


def wait_or_say(predicate, what, timeout=20.0, step=0.2):
    """zkx11.wait_for that says what it waited for in vain and gives None then."""
    try:
        return zkx11.wait_for(predicate, timeout, step=step, what=what)
    except AssertionError as error:
        print("   ", error)
        return None


def start_program(args, program):
    """Starts the program; the process and its main window's id (None, and the process ended,
    when no window shows)."""
    proc = zkx11.start(args, program=program)
    try:
        return proc, zkx11.window_id(timeout=30)
    except AssertionError as error:
        print("   ", error)
        proc.kill()
        proc.wait()
        return proc, None


def terminate(proc):
    """Sends SIGTERM; the exit code, or None when the program had to be killed."""
    proc.send_signal(signal.SIGTERM)
    try:
        return proc.wait(timeout=30)
    except Exception:
        proc.kill()
        return None
