#!/usr/bin/python3
"""Soak: a kiosk show left looping for thousands of transitions, our program against the mpv
command line on the same clips, side by side in one run, each on a dummy X server of its own
(Xorg with the dummy driver and openbox, as tools/with-xorg starts them). Two scenarios, run
at the same time by default:

- `list`: ten short clips in a loop: `zukineo --play --loop CLIPS...` (the kiosk start) against
  `mpv --fs --vo=x11 --loop-playlist CLIPS...`;
- `one`: one clip looping: `zukineo --play --loop CLIP` against `mpv --fs --vo=x11 --loop-file CLIP`.

Every few seconds it samples each player: resident memory (VmRSS), threads, open descriptors,
and what the X server holds for all of the player's connections (X-Resource extension: windows,
GCs, pixmaps, pictures, ... and pixmap bytes, for every client whose process is the player's;
libmpv opens an X connection per core beside Qt's), and the X server's own resident memory.

Transitions are counted from each player's progress: ours from its log (ZUKINEO_MPV_LOG=info
makes mpv's cores report each file they load; each clip is loaded once, in the core that
prepares it, and the first clip of the show once more for each time the first core is made
again, when mpv's GPU output came up on a software renderer: transitions = files loaded - 1 -
software-renderer warnings); the command line from its IPC socket (each
`start-file` event in the list, each `playback-restart` after the first with --loop-file).

Goal: after the first 500 transitions, the floor of RSS (the lowest sample of each stretch of
500 transitions; RSS swings as the two cores of ours trade clips) grows by no more than 2 MB to
the end; threads, descriptors and X resources do not grow at all.

Run:  python3 bench/soak_bench.py [--transitions 5000] [--scenarios list,one] [--out DIR]
      ZUKINEO=build/zukineo. No tools/with-xorg needed: it starts its own X servers. Writes
      DIR/samples.csv (every sample) and DIR/summary.md (the table it prints)."""

import argparse
import ctypes
import ctypes.util
import csv
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.join(here, "..")
sys.path.insert(0, os.path.join(source, "tests", "x11"))
os.environ.setdefault("ZUKINEO", os.path.join(source, "build", "zukineo"))
import zkx11  # noqa: E402

WINDOW = 500  # transitions per stretch whose lowest RSS sample is its floor
POLL = 0.25   # seconds between readings of RSS
COLOURS = ["red", "green", "blue", "yellow", "magenta", "cyan", "orange", "purple", "gray", "lime"]


def arguments():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--transitions", type=int, default=5000, help="transitions (or loops) per player")
    p.add_argument("--clip-seconds", type=float, default=0.24, help="length of each clip")
    p.add_argument("--clips", type=int, default=10, help="clips in the list scenario")
    p.add_argument("--interval", type=float, default=5.0, help="seconds between samples")
    p.add_argument("--scenarios", default="list,one", help="list, one, or both (run at the same time)")
    p.add_argument("--players", default="ours,mpv")
    p.add_argument("--max-minutes", type=float, default=0, help="stop by then (default: 4 times the expected time)")
    p.add_argument("--mpv-to-target", action="store_true",
                   help="the command line plays until it has made the transitions too (else as long as ours)")
    p.add_argument("--window", type=int, default=WINDOW, help="transitions per stretch of the RSS floor")
    p.add_argument("--out", default="", help="folder for samples.csv and summary.md")
    p.add_argument("--summarise", metavar="CSV", help="print the table of an earlier run's samples.csv, and run nothing")
    return p.parse_args()


# --- X servers ------------------------------------------------------------------------------

class XServer:
    """Xorg on the dummy driver with openbox on a free display number, as tools/with-xorg does."""

    def __init__(self, work):
        self.work = tempfile.mkdtemp(prefix="xorg-", dir=work)
        for n in range(40, 141):
            if os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
                continue
            self.display = ":%d" % n
            self.xorg = subprocess.Popen(
                ["Xorg", self.display, "-noreset", "-nolisten", "tcp",
                 "-config", os.path.join(source, "tools", "xorg", "dummy.conf"),
                 "-configdir", os.path.join(self.work, "conf.d"), "-logfile", os.path.join(self.work, "Xorg.log"),
                 "-novtswitch", "-sharevts"],
                stdout=open(os.path.join(self.work, "xorg.out"), "w"), stderr=subprocess.STDOUT)
            if self._answers():
                break
            self.xorg.kill()  # another server took the number first
            self.xorg.wait()
        else:
            raise SystemExit("soak: no X server could be started")
        self.env = dict(os.environ, DISPLAY=self.display)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        zkx11.wait_for(lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True, text=True).stdout,
            10, what="openbox on " + self.display)
        self.resources = XResources(self.display)

    def _answers(self):
        for _ in range(100):
            if self.xorg.poll() is not None:
                return False
            if subprocess.run(["xdpyinfo"], env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True).returncode == 0:
                return True
            time.sleep(0.1)
        return False

    def stop(self):
        for proc in (self.wm, self.xorg):
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


class XResources:
    """What the X server holds for the clients of one process, through the X-Resource extension
    (xrestop finds a client's process only from _NET_WM_PID on its windows, so it cannot tell
    which connections of libmpv belong to whom; XResQueryClientIds asks the server)."""

    class ClientIdSpec(ctypes.Structure):
        _fields_ = [("client", ctypes.c_ulong), ("mask", ctypes.c_uint)]

    class ClientIdValue(ctypes.Structure):
        pass

    class ResType(ctypes.Structure):
        _fields_ = [("resource_type", ctypes.c_ulong), ("count", ctypes.c_uint)]

    ClientIdValue._fields_ = [("spec", ClientIdSpec), ("length", ctypes.c_long), ("value", ctypes.c_void_p)]
    _handler = None

    def __init__(self, display):
        x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        xres = ctypes.cdll.LoadLibrary(ctypes.util.find_library("XRes") or "libXRes.so.1")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XGetAtomName.restype = ctypes.c_void_p
        x.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        # A client can go away between two requests: its error must not end this process.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        if XResources._handler is None:
            XResources._handler = handler_type(lambda d, e: 0)
        x.XSetErrorHandler.argtypes = [handler_type]
        x.XSetErrorHandler(XResources._handler)
        xres.XResQueryClientIds.argtypes = [ctypes.c_void_p, ctypes.c_long, ctypes.POINTER(self.ClientIdSpec),
                                            ctypes.POINTER(ctypes.c_long),
                                            ctypes.POINTER(ctypes.POINTER(self.ClientIdValue))]
        xres.XResGetClientPid.argtypes = [ctypes.POINTER(self.ClientIdValue)]
        xres.XResGetClientPid.restype = ctypes.c_int
        xres.XResClientIdsDestroy.argtypes = [ctypes.c_long, ctypes.POINTER(self.ClientIdValue)]
        xres.XResQueryClientResources.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_int),
                                                  ctypes.POINTER(ctypes.POINTER(self.ResType))]
        xres.XResQueryClientPixmapBytes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)]
        self.x, self.xres = x, xres
        self.display = x.XOpenDisplay(display.encode())
        if not self.display:
            raise SystemExit("soak: cannot open " + display)
        self.names = {}

    def _name(self, atom):
        if atom not in self.names:
            p = self.x.XGetAtomName(self.display, atom)
            self.names[atom] = ctypes.string_at(p).decode() if p else str(atom)
            if p:
                self.x.XFree(p)
        return self.names[atom]

    def of(self, pid):
        """{"clients": n, "WINDOW": n, "GC": n, ..., "pixmap_bytes": n} for the process pid."""
        spec = self.ClientIdSpec(0, 2)  # every client, its process id
        count = ctypes.c_long()
        values = ctypes.POINTER(self.ClientIdValue)()
        result = {"clients": 0, "pixmap_bytes": 0}
        if self.xres.XResQueryClientIds(self.display, 1, ctypes.byref(spec), ctypes.byref(count),
                                        ctypes.byref(values)) != 0:  # Success is 0 here, unlike the calls below
            return result
        bases = [values[i].spec.client for i in range(count.value) if self.xres.XResGetClientPid(values[i]) == pid]
        self.xres.XResClientIdsDestroy(count, values)
        for base in bases:
            n = ctypes.c_int()
            types = ctypes.POINTER(self.ResType)()
            if not self.xres.XResQueryClientResources(self.display, base, ctypes.byref(n), ctypes.byref(types)):
                continue
            result["clients"] += 1
            for i in range(n.value):
                name = self._name(types[i].resource_type)
                result[name] = result.get(name, 0) + types[i].count
            self.x.XFree(types)
            pixmap_bytes = ctypes.c_ulong()
            if self.xres.XResQueryClientPixmapBytes(self.display, base, ctypes.byref(pixmap_bytes)):
                result["pixmap_bytes"] += pixmap_bytes.value
        self.x.XSync(self.display, 0)
        return result


# --- players ----------------------------------------------------------------------------------

class Ours:
    name = "zuKINEO"

    def __init__(self, work, server, clips):
        folder = os.path.join(work, "ours-%s" % server.display[1:])
        program = zkx11.isolated_program(folder)  # a fresh stored list beside it
        self.log = os.path.join(folder, "stderr.log")
        env = dict(server.env, ZUKINEO_MPV_LOG="info")
        self.proc = subprocess.Popen([program, "--play", "--loop"] + clips, env=env, cwd=folder,
                                     stdout=open(os.path.join(folder, "stdout.log"), "w"),
                                     stderr=open(self.log, "w"))
        self.loaded, self.remade, self.offset, self.tail = 0, 0, 0, b""

    def transitions(self):
        with open(self.log, "rb") as f:
            f.seek(self.offset)
            data = self.tail + f.read()
        self.offset += len(data) - len(self.tail)
        lines = data.split(b"\n")
        self.tail = lines.pop()
        self.loaded += sum(1 for line in lines if b"[cplayer]  (+) Video --vid=" in line)
        self.remade += sum(1 for line in lines if b"Suspected software renderer" in line)
        return max(0, self.loaded - 1 - self.remade)

    def stop(self):
        return stop_process(self.proc)  # SIGTERM ends the show as at closing time


class Mpv:
    name = "mpv"

    def __init__(self, work, server, clips):
        folder = tempfile.mkdtemp(prefix="mpv-%s-" % server.display[1:], dir=work)
        self.socket_path = os.path.join(folder, "ipc")
        loop = "--loop-file" if len(clips) == 1 else "--loop-playlist"
        self.event = "playback-restart" if len(clips) == 1 else "start-file"
        self.proc = subprocess.Popen(["mpv", "--no-config", "--fs", "--vo=x11", loop, "--really-quiet",
                                      "--input-ipc-server=" + self.socket_path] + clips,
                                     env=server.env, stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(folder, "stderr.log"), "w"))
        self.count = 0
        threading.Thread(target=self._listen, daemon=True).start()

    def _listen(self):
        s = socket.socket(socket.AF_UNIX)
        for _ in range(300):
            try:
                s.connect(self.socket_path)
                break
            except OSError:
                time.sleep(0.05)
        else:
            return
        for line in s.makefile("rb"):
            try:
                if json.loads(line).get("event") == self.event:
                    self.count += 1
            except ValueError:
                pass

    def transitions(self):
        return max(0, self.count - 1)

    def stop(self):
        return stop_process(self.proc)


def stop_process(proc):
    """Ends a player with SIGTERM; its exit code, or "killed" when it did not end within 30 s."""
    proc.terminate()
    try:
        return proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return "killed"


def make_clips(work, count, seconds):
    clips = []
    for i in range(count):
        path = os.path.join(work, "clip-%02d.avi" % i)
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                        "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=%s" % seconds,
                        "-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=44100:duration=%s" % (300 + 50 * i, seconds),
                        "-vf", "drawbox=x=100:y=70:w=120:h=100:color=%s:t=fill" % COLOURS[i % len(COLOURS)],
                        "-c:v", "msmpeg4v2", "-q:v", "4", "-c:a", "pcm_s16le", path], check=True)
        clips.append(path)
    return clips


def proc_status(pid, fds=True):
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "RssAnon", "Threads"):
                values[key] = int(value.split()[0])
    if fds:
        values["fds"] = len(os.listdir("/proc/%d/fd" % pid))
    return values


# --- analysis -------------------------------------------------------------------------------

X_KINDS = ["clients", "WINDOW", "GC", "PIXMAP", "PICTURE", "CURSOR", "FONT", "COLORMAP", "other", "pixmap_bytes"]
COLUMNS = ["scenario", "player", "seconds", "transitions", "rss_kb", "rss_min_kb", "rss_max_kb", "anon_min_kb",
           "threads", "fds"] + \
    ["x_" + k.lower() for k in X_KINDS] + ["xorg_rss_kb"]


def stretches(samples):
    """Samples grouped by stretch of WINDOW transitions: {index: [sample, ...]}."""
    groups = {}
    for s in samples:
        groups.setdefault(s["transitions"] // WINDOW, []).append(s)
    return groups


def summarise(samples):
    groups = stretches(samples)
    full = [k for k in sorted(groups) if k >= 1 and (k + 1) * WINDOW <= samples[-1]["transitions"]]
    if not full:
        return None
    first, last = groups[full[0]], groups[full[-1]]

    def span(group, key):
        values = [s[key] for s in group]
        return min(values), max(values)

    floors = [(k * WINDOW, min(s["rss_min_kb"] for s in groups[k])) for k in full]
    anon = [(k * WINDOW, min(s["anon_min_kb"] for s in groups[k])) for k in full]
    row = {"done": samples[-1]["transitions"], "minutes": samples[-1]["seconds"] / 60.0,
           "floor_500": floors[0][1], "floor_end": floors[-1][1], "floors": floors, "anon": anon,
           "rss_max": max(s["rss_max_kb"] for s in samples), "first": first, "last": last}
    row["floor_growth"] = row["floor_end"] - row["floor_500"]
    row["floor_rise"] = max(f for _, f in floors) - row["floor_500"]  # the highest floor after 500
    # Counts that swing as clips come and go (a thread or a resource held during a switch) may
    # be caught high or low in one stretch and not in another: a count grew when the last
    # stretch's lowest is above the highest at 500, or its highest above any seen in the first
    # 1,000 transitions.
    early = [s for s in samples if s["transitions"] < (full[0] + 1) * WINDOW]
    grew = []
    for key in ["threads", "fds"] + ["x_" + k.lower() for k in X_KINDS] + ["xorg_rss_kb"]:
        a, b = span(first, key), span(last, key)
        row[key] = (a, b)
        if key != "xorg_rss_kb" and (b[0] > a[1] or b[1] > max(s[key] for s in early)):
            grew.append(key)
    row["grew"] = grew
    return row


def fmt_span(pair):
    lo, hi = pair
    return str(lo) if lo == hi else "%d–%d" % (lo, hi)


def table(results):
    lines = ["| scenario | player | transitions | minutes | RSS floor at 500 (MB) | floor at the end (MB) | growth (MB) "
             "| highest floor after 500 (MB) | RSS max (MB) | threads at 500 → end | fds | X clients | X windows "
             "| X GCs | X pixmaps | X pictures | X other | goal |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|---|---|---|---|---|---|---|---|---|"]
    for (scenario, player), row in results:
        if row is None:
            lines.append("| %s | %s | (fewer than %d transitions) |" % (scenario, player, 2 * WINDOW))
            continue
        mb = lambda kb: "%.1f" % (kb / 1024.0)  # noqa: E731
        ok = row["floor_growth"] <= 2048 and not row["grew"]
        lines.append("| %s | %s | %d | %.1f | %s | %s | %+.1f | %+.1f | %s | %s → %s | %s → %s | %s → %s | %s → %s "
                     "| %s → %s | %s → %s | %s → %s | %s → %s | %s |" % (
                         scenario, player, row["done"], row["minutes"], mb(row["floor_500"]), mb(row["floor_end"]),
                         row["floor_growth"] / 1024.0, row["floor_rise"] / 1024.0, mb(row["rss_max"]),
                         fmt_span(row["threads"][0]), fmt_span(row["threads"][1]),
                         fmt_span(row["fds"][0]), fmt_span(row["fds"][1]),
                         fmt_span(row["x_clients"][0]), fmt_span(row["x_clients"][1]),
                         fmt_span(row["x_window"][0]), fmt_span(row["x_window"][1]),
                         fmt_span(row["x_gc"][0]), fmt_span(row["x_gc"][1]),
                         fmt_span(row["x_pixmap"][0]), fmt_span(row["x_pixmap"][1]),
                         fmt_span(row["x_picture"][0]), fmt_span(row["x_picture"][1]),
                         fmt_span(row["x_other"][0]), fmt_span(row["x_other"][1]),
                         "met" if ok else "NOT met: " + ", ".join(
                             (["RSS floor"] if row["floor_growth"] > 2048 else []) + row["grew"])))
    lines.append("")
    lines.append("RSS floor per stretch of %d transitions (MB), from the second stretch on:" % WINDOW)
    for (scenario, player), row in results:
        if row is not None:
            lines.append("- %s, %s: %s" % (scenario, player, " ".join("%.1f" % (f / 1024.0) for _, f in row["floors"])))
    lines.append("")
    lines.append("Floor of the anonymous part of RSS (heap, stacks; RssAnon) per stretch (MB):")
    for (scenario, player), row in results:
        if row is not None:
            lines.append("- %s, %s: %s" % (scenario, player, " ".join("%.1f" % (f / 1024.0) for _, f in row["anon"])))
    lines.append("")
    lines.append("X server resident memory at 500 → end (MB), per display:")
    for (scenario, player), row in results:
        if row is not None:
            a, b = row["xorg_rss_kb"]
            lines.append("- %s, %s: %.1f–%.1f → %.1f–%.1f" % (scenario, player, a[0] / 1024, a[1] / 1024,
                                                              b[0] / 1024, b[1] / 1024))
    return "\n".join(lines)


# --- the run ----------------------------------------------------------------------------------

def main():
    global WINDOW
    args = arguments()
    WINDOW = args.window
    if args.summarise:
        runs = {}
        with open(args.summarise, newline="") as f:
            for row in csv.DictReader(f):
                sample = {k: v if k in ("scenario", "player") else float(v) if k == "seconds" else int(v)
                          for k, v in row.items()}
                runs.setdefault((sample["scenario"], sample["player"]), []).append(sample)
        print(table([(key, summarise(samples)) for key, samples in runs.items()]))
        return
    zkx11.run_with_bus()
    # A stop by signal (also where SIGINT is ignored, in the background) still ends the players
    # and the X servers, and keeps what was sampled.
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, lambda *_: (_ for _ in ()).throw(KeyboardInterrupt()))
    work = tempfile.mkdtemp(prefix="zk-soak-")
    out = args.out or work
    os.makedirs(out, exist_ok=True)
    clips = make_clips(work, args.clips, args.clip_seconds)
    kinds = {"ours": Ours, "mpv": Mpv}
    runs, servers = [], []
    try:
        for scenario in args.scenarios.split(","):
            items = clips if scenario == "list" else clips[:1]
            for player in args.players.split(","):
                server = XServer(work)
                servers.append(server)
                runs.append({"scenario": scenario, "server": server, "player": kinds[player](work, server, items),
                             "samples": [], "exit": None})
        limit = args.max_minutes * 60 or 4 * args.transitions * args.clip_seconds + 300
        started = time.monotonic()
        with open(os.path.join(out, "samples.csv"), "w", newline="") as f:
            writer = csv.DictWriter(f, COLUMNS)
            writer.writeheader()
            while any(r["exit"] is None for r in runs):
                # RSS swings by several MB within a second as clips come and go: between samples
                # it is read four times a second, and each sample keeps its lowest and highest.
                for r in runs:
                    r["low"], r["high"], r["anon"] = None, None, None
                until = time.monotonic() + args.interval
                while time.monotonic() < until:
                    time.sleep(min(POLL, max(0.0, until - time.monotonic())))
                    for r in runs:
                        if r["exit"] is not None:
                            continue
                        try:
                            status = proc_status(r["player"].proc.pid, fds=False)
                        except OSError:
                            continue
                        rss, anon = status["VmRSS"], status["RssAnon"]
                        r["low"] = rss if r["low"] is None else min(r["low"], rss)
                        r["high"] = rss if r["high"] is None else max(r["high"], rss)
                        r["anon"] = anon if r["anon"] is None else min(r["anon"], anon)
                elapsed = time.monotonic() - started
                for r in runs:
                    if r["exit"] is not None:
                        continue
                    player, server = r["player"], r["server"]
                    if player.proc.poll() is not None:
                        r["exit"] = "ended by itself (%s)" % player.proc.returncode
                        continue
                    try:
                        status = proc_status(player.proc.pid)
                        xorg = proc_status(server.xorg.pid)["VmRSS"]
                    except OSError:
                        continue
                    x = server.resources.of(player.proc.pid)
                    sample = {"scenario": r["scenario"], "player": player.name, "seconds": round(elapsed, 1),
                              "transitions": player.transitions(), "rss_kb": status["VmRSS"],
                              "rss_min_kb": min(r["low"] or status["VmRSS"], status["VmRSS"]),
                              "rss_max_kb": max(r["high"] or status["VmRSS"], status["VmRSS"]),
                              "anon_min_kb": min(r["anon"] or status["RssAnon"], status["RssAnon"]),
                              "threads": status["Threads"], "fds": status["fds"], "xorg_rss_kb": xorg}
                    known = set(X_KINDS) - {"other"}
                    for k in X_KINDS:
                        sample["x_" + k.lower()] = x.get(k, 0)
                    sample["x_other"] = sum(v for k, v in x.items() if k not in known)
                    r["samples"].append(sample)
                    writer.writerow(sample)
                    # The command line plays as long as ours does in its scenario (it goes from file
                    # to file more slowly), unless it is asked to reach the count itself.
                    ours_done = any(o["scenario"] == r["scenario"] and isinstance(o["player"], Ours) and
                                    o["exit"] is not None for o in runs)
                    if sample["transitions"] >= args.transitions or elapsed > limit or \
                            (isinstance(player, Mpv) and ours_done and not args.mpv_to_target):
                        r["exit"] = player.stop()
                f.flush()
                done = ", ".join("%s/%s %d" % (r["scenario"], r["player"].name,
                                               r["samples"][-1]["transitions"] if r["samples"] else 0) for r in runs)
                print("%6.0f s: %s" % (elapsed, done), flush=True)
    except KeyboardInterrupt:
        print("stopped by a signal", flush=True)
    finally:
        for r in runs:
            if r["exit"] is None:
                r["exit"] = r["player"].stop()
        for server in servers:
            server.stop()
    results = [((r["scenario"], r["player"].name), summarise(r["samples"]) if r["samples"] else None) for r in runs]
    text = table(results) + "\n\nExit: " + ", ".join("%s/%s %s" % (r["scenario"], r["player"].name, r["exit"])
                                                       for r in runs) + "\n"
    with open(os.path.join(out, "summary.md"), "w") as f:
        f.write(text)
    print(text)
    print("samples: " + os.path.join(out, "samples.csv"))
    if out != work:
        shutil.rmtree(work, ignore_errors=True)  # the copies of the program, the clips, the logs


if __name__ == "__main__":
    main()
