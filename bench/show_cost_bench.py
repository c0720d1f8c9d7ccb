#!/usr/bin/python3
"""What a show costs: the whole program started as a kiosk (`zukineo --play`) against the mpv
command line, on the same clips, taking turns in one run on the dummy X server under openbox:

- processor time (user + system, from wait4) of the whole process, start to exit, playing a
  10 s 1080p H.264 clip with sound: ours ends with SIGTERM 14 s after its start (it stands
  at the desktop after the clip), mpv quits at the end of the clip;
- peak resident memory (ru_maxrss) of those runs, and of a looping list of ten 1 s clips
  (both sides stopped with SIGTERM after 14 s);
- the time from the start of the process to the first picture on screen, read by the colour
  probe (bench/colour_probe) at the middle of the screen: the clip has a green box there; for
  ours also with `--mode=800x600` (the mode switch on the way; the probe follows the screen's
  middle), against the same mpv command line, which switches nothing.

The other side: `mpv --no-config --fs --vo=x11` (the outputs ours uses without a GPU) and
mpv's defaults (`mpv --no-config --fs`). With ZK_COMPARE_WITH=other/build/zukineo another
build of ours takes its turn in every round as well (before and after a change, under the
same load). The figures are medians over the rounds.

Run:  tools/with-xorg /usr/bin/python3 bench/show_cost_bench.py [ROUNDS]   (default 3;
      ZUKINEO=build/zukineo; the colour probe is bench/colour_probe beside it)
      ZK_BENCH_FIRST_ONLY=1 reads the first pictures alone (each run ends once the probe is
      done, without mpv's defaults and the looping list), so that more rounds fit in the time;
      ZK_BENCH_LOOP_ONLY=1 runs the looping list alone, for the same reason."""

import os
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
ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 3
FIRST_ONLY = os.environ.get("ZK_BENCH_FIRST_ONLY") == "1"
LOOP_ONLY = os.environ.get("ZK_BENCH_LOOP_ONLY") == "1"
RUN_SECONDS = 14.0
PROBE_MS = 5000  # the first picture comes well within this
PROBE = os.path.join(os.path.dirname(os.path.abspath(os.environ["ZUKINEO"])), "bench", "colour_probe")
work = tempfile.mkdtemp(prefix="zk-show-cost-")


def ff(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y"] + list(args), check=True)


# The 10 s clip: as tools/make-clips.sh makes h264-1080p-10s.mp4 (H.264 High 1920x1080 at 25 fps,
# x264 "veryfast", AAC stereo), with a green box in the middle for the probe.
movie = os.path.join(work, "h264-1080p-10s.mp4")
ff("-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=10",
   "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=10", "-ac", "2",
   "-vf", "drawbox=x=760:y=390:w=400:h=300:color=0x00FF00:t=fill",
   "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", movie)
# The looping list: ten 1 s clips as bench/playback_bench.py makes them.
ones = []
for i in range(10):
    path = os.path.join(work, "one-%d.avi" % i)
    ff("-f", "lavfi", "-i", "testsrc=size=640x480:rate=25:duration=1",
       "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1",
       "-c:v", "msmpeg4v2", "-q:v", "4", "-c:a", "pcm_s16le", path)
    ones.append(path)

players = {"zuKINEO": zkx11.isolated_program(os.path.join(work, "ours"))}
if os.environ.get("ZK_COMPARE_WITH"):
    players["zuKINEO, other build"] = zkx11.isolated_program(os.path.join(work, "other"),
                                                             source=os.environ["ZK_COMPARE_WITH"])


def green(r, g, b):
    return g > 180 and r < 100 and b < 100


def run(argv, stop_after=None, probe=False):
    """Runs argv to its end (or SIGTERM after stop_after s): (cpu s, peak RSS MB, first picture ms)."""
    watcher = None
    if probe:
        watcher = subprocess.Popen([PROBE, str(PROBE_MS)], stdout=subprocess.PIPE, text=True)
        assert watcher.stdout.readline().strip() == "start"
    probe_started = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    spawned = (time.monotonic() - probe_started) * 1000
    if stop_after is not None:
        time.sleep(stop_after)
        proc.send_signal(signal.SIGTERM)
    _, status, usage = os.wait4(proc.pid, 0)
    first = None
    if watcher:
        out, _ = watcher.communicate(timeout=RUN_SECONDS + 10)
        if os.environ.get("ZK_BENCH_PROBE_LOG"):  # every change of colour seen, run after run
            with open(os.environ["ZK_BENCH_PROBE_LOG"], "a") as log:
                log.write("# %s, started at %.1f ms\n%s" % (" ".join(argv[:4]), spawned, out))
        for line in out.splitlines():
            parts = line.split()
            if len(parts) == 4 and green(*(int(v) for v in parts[1:])):
                first = float(parts[0]) - spawned
                break
    if status != 0:
        print("  %s ended with status %d" % (os.path.basename(argv[0]), status), file=sys.stderr)
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, first


def ours(program, items, loop=False, options=(), stop_after=PROBE_MS / 1000 + 1 if FIRST_ONLY else RUN_SECONDS):
    ini = os.path.join(os.path.dirname(program), "zukineo.INI")
    if os.path.exists(ini):
        os.remove(ini)  # the run before saved its list; this one plays only `items`
    return run([program, "--play"] + (["--loop"] if loop else []) + list(options) + items, stop_after=stop_after,
               probe=not loop)


MPV_X11 = ["mpv", "--no-config", "--fs", "--vo=x11"]
MPV_DEFAULTS = ["mpv", "--no-config", "--fs"]
results = {}


def record(name, measure, value):
    results.setdefault((name, measure), []).append(value)
    print("  %-32s %-12s %s" % (name, measure, "—" if value is None else "%.3f" % value), flush=True)


def first_pictures_and_cost(round_):
    # The 10 s clip, everyone in turn; the order changes from round to round.
    turns = [(name, lambda p=program: ours(p, [movie])) for name, program in players.items()]
    mpv_stop = PROBE_MS / 1000 + 1 if FIRST_ONLY else None
    turns += [("mpv --fs --vo=x11", lambda: run(MPV_X11 + [movie], stop_after=mpv_stop, probe=True))]
    if not FIRST_ONLY:
        turns += [("mpv defaults", lambda: run(MPV_DEFAULTS + [movie], probe=True))]
    turns = turns[round_ % len(turns):] + turns[:round_ % len(turns)]
    for name, measure in turns:
        cpu, rss, first = measure()
        if not FIRST_ONLY:
            record(name, "cpu", cpu)
            record(name, "rss", rss)
        record(name, "first", first)
    # The kiosk start in another mode: only its first picture is read.
    modes = [(name, lambda p=program: ours(p, [movie], options=["--mode=800x600"], stop_after=PROBE_MS / 1000 + 1))
             for name, program in players.items()]
    for name, measure in modes[round_ % len(modes):] + modes[:round_ % len(modes)]:
        record(name, "first 800", measure()[2])


def looping_list(round_):
    # The looping list of ten 1 s clips, everyone in turn: only the peak memory is read.
    loops = [(name, lambda p=program: ours(p, ones, loop=True)) for name, program in players.items()]
    loops += [("mpv --fs --vo=x11", lambda: run(MPV_X11 + ["--loop-playlist=inf"] + ones, stop_after=RUN_SECONDS))]
    loops = loops[round_ % len(loops):] + loops[:round_ % len(loops)]
    for name, measure in loops:
        _, rss, _ = measure()
        record(name, "loop rss", rss)


for round_ in range(ROUNDS):
    print("round %d" % (round_ + 1), flush=True)
    if not LOOP_ONLY:
        first_pictures_and_cost(round_)
    if not FIRST_ONLY:
        looping_list(round_)


def median(name, measure):
    # A first picture the probe did not see within its time counts as later than any it saw.
    values = [float("inf") if v is None else v for v in results.get((name, measure), [])]
    return statistics.median(values) if values else None


def cell(value, fmt):
    if value is None:
        return "—"
    return "> %d" % PROBE_MS if value == float("inf") else fmt % value


names = list(players) + ["mpv --fs --vo=x11", "mpv defaults"]
print()
print("| program | processor s, 10 s 1080p clip | peak RSS MB, that clip | start → first picture ms "
      "| the same, --mode=800x600 | peak RSS MB, ten 1 s clips looping |")
print("|---|---:|---:|---:|---:|---:|")
for name in names:
    print("| %s | %s | %s | %s | %s | %s |" % (name, cell(median(name, "cpu"), "%.2f"), cell(median(name, "rss"), "%.0f"),
                                               cell(median(name, "first"), "%.0f"),
                                               cell(median(name, "first 800"), "%.0f"),
                                               cell(median(name, "loop rss"), "%.0f")))
print("(medians of %d rounds; load average %s)" % (ROUNDS, " ".join(open("/proc/loadavg").read().split()[:3])))
