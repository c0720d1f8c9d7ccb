#!/usr/bin/python3
"""Start-up: our program against a bare Qt 6 window of the same size (empty, and with one line of
Japanese text in the program's font) and `mpv --idle --force-window`, in one run on the dummy X
server under openbox, taking turns; ours twice, as it is and where libmpv cannot be loaded (the
idle window before the library is loaded):

- time from the process start to its window shown: the window manager's frame is mapped and
  the pixel in the middle of the window has its final value (the root is painted a colour
  that none of the three draws, so a window that is mapped but not yet drawn still shows it);
- resident memory and the number of shared libraries mapped, when the window is first seen
  drawn and again once the process has stood idle for two seconds (with private dirty memory,
  what the process costs beyond the shared pages of its libraries);
- then, in the same run, the time from a click on Play to the first picture of the clip
  (mode switch included), in a fresh process of ours (and of the other build, taking turns),
  read from the screen's centre pixel.

Run:  tools/with-xorg /usr/bin/python3 bench/startup_bench.py [ROUNDS]   (default 5)
      ZUKINEO=build/zukineo; ZK_BARE_WINDOW defaults to bench/bare_qt_window beside it;
      ZK_COMPARE_WITH=other/build/zukineo starts another build of ours in the same turns."""

import ctypes
import ctypes.util
import os
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "x11"))
os.environ.setdefault("ZUKINEO", os.path.join(here, "..", "build", "zukineo"))
import zkx11  # noqa: E402

zkx11.run_with_bus()
ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 5
BARE = os.environ.get("ZK_BARE_WINDOW",
                      os.path.join(os.path.dirname(os.path.abspath(os.environ["ZUKINEO"])), "bench", "bare_qt_window"))
WIDTH, HEIGHT = 376, 257  # the client area of our main window at start
ROOT_COLOUR = 0xFF00FF    # magenta: none of the three draws it in the middle of its window
SETTLE = 2.0              # seconds the window stands idle before the second reading
work = tempfile.mkdtemp(prefix="zk-startup-bench-")
program = zkx11.isolated_program(work)

# --- Xlib through ctypes ------------------------------------------------------------------
X = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XDefaultRootWindow.restype = ctypes.c_ulong
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
X.XPending.argtypes = [ctypes.c_void_p]
X.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
X.XConnectionNumber.argtypes = [ctypes.c_void_p]
X.XFlush.argtypes = [ctypes.c_void_p]
X.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
X.XGetImage.restype = ctypes.c_void_p
X.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
X.XGetPixel.restype = ctypes.c_ulong
X.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
X.XDestroyImage.argtypes = [ctypes.c_void_p]
X.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
X.XSetErrorHandler.restype = ctypes.c_void_p
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
X.XSetErrorHandler.argtypes = [ERROR_HANDLER.__class__]
X.XSetErrorHandler(ERROR_HANDLER)  # a window gone before we read it is no reason to end


class MapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", MapEvent), ("pad", ctypes.c_long * 24)]


MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY = 1 << 19
display = X.XOpenDisplay(None)
root = X.XDefaultRootWindow(display)


def pixel(x, y):
    image = X.XGetImage(display, root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
    if not image:
        return None
    value = X.XGetPixel(image, 0, 0) & 0xFFFFFF
    X.XDestroyImage(image)
    return value


def geometry(window):
    values = [ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int(), ctypes.c_uint(), ctypes.c_uint(),
              ctypes.c_uint(), ctypes.c_uint()]
    if not X.XGetGeometry(display, window, *[ctypes.byref(v) for v in values]):
        return None
    return values[1].value, values[2].value, values[3].value, values[4].value


def memory(pid):
    """(resident MB, shared libraries mapped, private dirty MB) of a running process."""
    with open("/proc/%d/status" % pid) as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:")) / 1024.0
    with open("/proc/%d/smaps_rollup" % pid) as f:
        dirty = next(int(line.split()[1]) for line in f if line.startswith("Private_Dirty:")) / 1024.0
    libraries = set()
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            path = line.split(None, 5)[5].strip() if len(line.split(None, 5)) > 5 else ""
            name = os.path.basename(path)
            if ".so" in name and (name.endswith(".so") or ".so." in name):
                libraries.add(path)
    return rss, len(libraries), dirty


def start_and_watch(argv, env=None):
    """Starts argv and watches the root for its window. Returns (process, seconds from the start
    to the window drawn, (rss, libraries, private dirty) then)."""
    X.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY)
    X.XSync(display, 1)  # no event from before this start
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=dict(os.environ, **(env or {})))
    fd = X.XConnectionNumber(display)
    event = Event()
    frame = None
    while frame is None:
        if time.monotonic() - start > 20:
            raise AssertionError("no window from " + argv[0])
        while X.XPending(display):
            X.XNextEvent(display, ctypes.byref(event))
            if event.type == MAP_NOTIFY and not event.xmap.override_redirect:
                frame = event.xmap.window
                break
        if frame is None:
            select.select([fd], [], [], 0.05)
    X.XSelectInput(display, root, 0)
    # Once mapped, the middle of the window leaves the root's colour when it is drawn; it counts
    # as shown when it has its final value (what it shows a second later).
    x, y, w, h = geometry(frame)
    cx, cy = x + w // 2, y + h // 2
    seen = []  # (time, value) at every change
    first = None  # the first moment it was drawn at all, and the memory then
    while True:
        value = pixel(cx, cy)
        now = time.monotonic()
        if not seen or value != seen[-1][1]:
            seen.append((now, value))
            if value != ROOT_COLOUR and first is None:
                first = (now, memory(proc.pid))
        if first is not None and now - first[0] > 1.0:
            break
        if now - start > 20:
            raise AssertionError("the window of %s was never drawn" % argv[0])
        time.sleep(0.0005)
    drawn = next(t for t, v in reversed(seen) if v != ROOT_COLOUR)
    if os.environ.get("ZK_BENCH_VERBOSE"):
        print("  %s: %s" % (os.path.basename(argv[0]), ", ".join("%.1f ms %06x" % ((t - start) * 1000, v or 0)
                                                                for t, v in seen)))
    return proc, drawn - start, first[1]


def stop(proc):
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


# Ours once more where libmpv cannot be loaded (an empty libmpv.so.2 first in the library
# path): the idle window as it stands before the library is loaded, for as long as one likes.
no_libmpv = os.path.join(work, "no-libmpv")
os.makedirs(no_libmpv, exist_ok=True)
open(os.path.join(no_libmpv, "libmpv.so.2"), "wb").close()
CONTENDERS = [
    ("zuKINEO", [program], None),
    ("zuKINEO, libmpv not loadable", [program], {"LD_LIBRARY_PATH": no_libmpv}),
    ("bare Qt 6 window", [BARE, str(WIDTH), str(HEIGHT)], None),
    # The same window with one line of Japanese text: the least any window with such text costs.
    ("bare Qt 6 window, one Japanese line",
     [BARE, str(WIDTH), str(HEIGHT), "再生するファイルを追加してください"], None),
    ("mpv --idle --force-window", ["mpv", "--idle", "--force-window", "--geometry=%dx%d" % (WIDTH, HEIGHT)], None),
]
# Another build of ours in the same run (ZK_COMPARE_WITH=other/build/zukineo), to measure a
# change before and after under the same load.
if os.environ.get("ZK_COMPARE_WITH"):
    other = zkx11.isolated_program(os.path.join(work, "other"), source=os.environ["ZK_COMPARE_WITH"])
    CONTENDERS.insert(1, ("zuKINEO, other build", [other], None))
subprocess.run(["xsetroot", "-solid", "#%06x" % ROOT_COLOUR], check=True)
results = {name: [] for name, _, _ in CONTENDERS}
for round_ in range(ROUNDS):
    for name, argv, env in CONTENDERS:
        proc, shown, (rss_shown, libs_shown, _) = start_and_watch(argv, env)
        time.sleep(SETTLE)
        rss_idle, libs_idle, dirty_idle = memory(proc.pid)
        stop(proc)
        results[name].append((shown, rss_shown, libs_shown, rss_idle, libs_idle, dirty_idle))
        time.sleep(0.3)

print("Start-up, %d rounds, load average %s (medians; range in brackets)" %
      (ROUNDS, " ".join(open("/proc/loadavg").read().split()[:3])))
print("| program | window shown (ms) | RSS when shown (MB) | libraries then | RSS idle %g s later (MB) | libraries then "
      "| private dirty then (MB) |" % SETTLE)
print("|---|---:|---:|---:|---:|---:|---:|")
for name, _, _ in CONTENDERS:
    rows = results[name]

    def column(i, scale=1.0, fmt="%.0f"):
        values = [r[i] * scale for r in rows]
        return (fmt + " (" + fmt + "–" + fmt + ")") % (statistics.median(values), min(values), max(values))
    print("| %s | %s | %s | %s | %s | %s | %s |" % (name, column(0, 1000.0), column(1, fmt="%.1f"), column(2),
                                                      column(3, fmt="%.1f"), column(4), column(5, fmt="%.1f")))
bare_shown = statistics.median(r[0] for r in results["bare Qt 6 window"])
bare_rss = statistics.median(r[1] for r in results["bare Qt 6 window"])
bare_idle = statistics.median(r[3] for r in results["bare Qt 6 window"])
text_shown = statistics.median(r[0] for r in results["bare Qt 6 window, one Japanese line"])
print("bare Qt 6 window, one Japanese line / bare: window shown %.2f" % (text_shown / bare_shown))
for name in [n for n, _, _ in CONTENDERS if n.startswith("zuKINEO")]:
    shown = statistics.median(r[0] for r in results[name])
    print("%s / bare: window shown %.2f (%.2f against the window with text), RSS when shown %.2f, "
          "RSS idle %.2f" %
          (name, shown / bare_shown, shown / text_shown,
           statistics.median(r[1] for r in results[name]) / bare_rss,
           statistics.median(r[3] for r in results[name]) / bare_idle))

# --- the first Play of a run ----------------------------------------------------------------
# A clip of one colour that nothing else on the screen shows; the pixel at the middle of the
# 800x600 mode lies inside the picture once it plays, and on the desktop before.
GREEN = 0x00FF00
clip = os.path.join(work, "green.avi")
subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                "color=c=0x00ff00:size=640x480:rate=25:duration=3", "-c:v", "msmpeg4v2", "-q:v", "2", clip],
               check=True)


def green(value):
    return value is not None and (value >> 16) < 0x80 and ((value >> 8) & 0xFF) > 0xC0 and (value & 0xFF) < 0x80


def first_play(program):
    ini = os.path.join(os.path.dirname(program), "zukineo.INI")
    if os.path.exists(ini):
        os.remove(ini)
    proc = zkx11.start([clip], program=program)
    wid = zkx11.window_id()
    app = zkx11.accessible_app(proc.pid)
    zkx11.select_line(app, "ScreenSize", "800x600(32)")
    x, y, w, h = zkx11.extents(zkx11.find_accessible(app, "Play"))
    time.sleep(1.0)
    zkx11.sh("xdotool", "mousemove", str(x + w // 2), str(y + h // 2))
    time.sleep(0.2)
    clicked = time.monotonic()  # before xdotool starts: its own start counts against us
    zkx11.sh("xdotool", "click", "1")
    while not green(pixel(400, 300)):
        if time.monotonic() - clicked > 10:
            raise AssertionError("no picture")
        time.sleep(0.0005)
    first = time.monotonic() - clicked
    zkx11.sh("xdotool", "key", "Escape")
    zkx11.wait_for(lambda: zkx11.screen_size() != (800, 600), 20, step=0.05)
    zkx11.close_and_wait(proc, wid)
    return first


# Taking turns with the other build, when there is one.
players = [("zuKINEO", program)] + ([("zuKINEO, other build", other)] if os.environ.get("ZK_COMPARE_WITH") else [])
firsts = {name: [] for name, _ in players}
for _ in range(ROUNDS):
    for name, path in players:
        firsts[name].append(first_play(path))
for name, times in firsts.items():
    print("%s: first Play of a run, click to first picture (mode switch included): median %.0f ms (%s)" %
          (name, statistics.median(times) * 1000, ", ".join("%.0f" % (f * 1000) for f in times)))
