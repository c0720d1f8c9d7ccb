#!/usr/bin/python3
"""The show's sound on the device it was sent to, on a real sound server: a private PulseAudio
with two null sinks, "speakers" (the default) and "hdmi". What reaches a sink is read from its
monitor, and `pactl list sink-inputs` says which sink each of the program's streams plays on.

- --audio-device=pulse/hdmi --volume=50: the streams play on hdmi and none on the default, at
  mpv's level for 50 (a cube: an eighth of the clip's own amplitude);
- hdmi unloaded during the show (a projector switched off): the pictures keep coming, the next
  clip plays on the default device, and standard error says so once; hdmi loaded again: the next
  clip's sound is on hdmi;
- the device and the volume are kept for the next run, which names neither;
- --audio-device=help lists the devices, a name and a description a line, and ends with 0."""

import array
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zkplayback  # noqa: E402
import zkx11  # noqa: E402

t = zkx11.Failures()
work = tempfile.mkdtemp(prefix="zk-sound-")
program = zkx11.isolated_program(os.path.join(work, "program"))
runtime = os.path.join(work, "runtime")
home = os.path.join(work, "home")
os.makedirs(runtime, mode=0o700)
os.makedirs(home)
socket = os.path.join(runtime, "pulse-native")
# The sound server's place for every process here: the server, pactl and the program.
os.environ.update(XDG_RUNTIME_DIR=runtime, HOME=home, PULSE_SERVER="unix:" + socket)

server = subprocess.Popen(
    ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
     "-L", "module-null-sink sink_name=speakers sink_properties=device.description=Speakers",
     "-L", "module-null-sink sink_name=hdmi sink_properties=device.description=HDMI",
     "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket],
    stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "pulseaudio.log"), "w"))


def pactl(*args):
    return subprocess.run(["pactl", *args], check=True, capture_output=True, text=True, timeout=20).stdout


zkx11.wait_for(lambda: subprocess.run(["pactl", "info"], capture_output=True).returncode == 0, 20,
               what="the sound server")
pactl("set-default-sink", "speakers")


def load_hdmi():
    return pactl("load-module", "module-null-sink", "sink_name=hdmi", "sink_properties=device.description=HDMI").strip()


def hdmi_module():
    for line in pactl("list", "short", "modules").splitlines():
        if "module-null-sink" in line and "sink_name=hdmi" in line:
            return line.split()[0]
    return None


def sink_names():
    return {line.split()[0]: line.split()[1] for line in pactl("list", "short", "sinks").splitlines()}


def our_streams():
    """The sink of each of the program's streams, by name."""
    sinks, found, current = sink_names(), [], None
    for line in pactl("list", "sink-inputs").splitlines():
        line = line.strip()
        if line.startswith("Sink:"):
            current = sinks.get(line.split()[1], line.split()[1])
        elif line.startswith("application.name = ") and "zuKINEO" in line:
            found.append(current)
    return found


def level(sink, seconds=0.8):
    """The RMS of what reaches the sink for a while, as a share of full scale."""
    recorder = subprocess.Popen(["parec", "-d", sink + ".monitor", "--raw", "--format=s16le", "--channels=1",
                                 "--rate=44100"], stdout=subprocess.PIPE)
    time.sleep(seconds)
    recorder.terminate()
    data = recorder.communicate()[0]
    samples = array.array("h", data[:len(data) // 2 * 2])
    if not samples:
        return 0.0
    return math.sqrt(sum(s * s for s in samples) / len(samples)) / 32768


def make_clip(name, colour, tone):
    """A solid colour with a sine tone (amplitude 1/8: an RMS of 0.088 of full scale), 3 s."""
    path = os.path.join(work, name)
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "color=c=%s:s=320x240:r=25:d=3" % colour, "-f", "lavfi", "-i",
                    "sine=frequency=%d:duration=3" % tone, "-c:v", "mjpeg", "-q:v", "5", "-c:a", "pcm_s16le",
                    "-shortest", path], check=True)
    return path


FULL = 0.125 / math.sqrt(2)  # the clip's own level
red, blue = make_clip("red.avi", "red", 440), make_clip("blue.avi", "blue", 660)


def start(*options):
    errors = open(os.path.join(work, "stderr-%d.txt" % time.monotonic_ns()), "w+")
    proc = subprocess.Popen([program, "--play", "--loop", "--mode=800x600", *options, red, blue],
                            stdout=subprocess.DEVNULL, stderr=errors)
    zkx11.wait_for(lambda: zkx11.screen_size() == (800, 600), 30, step=0.1, what="the show")
    return proc, errors


def stop(proc, errors):
    proc.terminate()
    t.equal(proc.wait(timeout=30), 0, "the show ends on SIGTERM")
    errors.seek(0)
    return errors.read()


def sound_on(sink, what, timeout=15):
    try:
        zkx11.wait_for(lambda: level(sink) > FULL / 16, timeout, step=0.1, what=what)
        return True
    except AssertionError as error:
        print("   ", error)
        return False


def colours_for(seconds):
    seen = set()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        seen.add(zkplayback.centre_colour())
        time.sleep(0.2)
    return seen


# The devices there are.
listing = subprocess.run([program, "--audio-device=help"], capture_output=True, text=True, timeout=60)
t.equal(listing.returncode, 0, "--audio-device=help ends with 0")
lines = {line.split()[0]: " ".join(line.split()[1:]) for line in listing.stdout.splitlines() if line.strip()}
t.equal(lines.get("pulse/hdmi"), "HDMI", "the listing names hdmi with its description")
t.equal(lines.get("pulse/speakers"), "Speakers", "the listing names the speakers with their description")

# The show on hdmi at half volume.
proc, errors = start("--audio-device=pulse/hdmi", "--volume=50")
t.check(sound_on("hdmi", "sound on hdmi"), "the show is heard on hdmi")
streams = zkx11.wait_for(our_streams, 10, what="the program's streams")
t.check(streams and set(streams) == {"hdmi"}, "every stream of the show plays on hdmi: %s" % streams)
half = level("hdmi", 1.5)
t.check(FULL / 8 * 0.6 < half < FULL / 8 * 1.6, "--volume=50 gives mpv's level for 50: %.4f of %.4f" % (half, FULL))
t.check(level("speakers") < FULL / 100, "nothing on the default device")

# The projector switched off: the show goes on, its next clip on the default device.
pactl("unload-module", hdmi_module())
seen = colours_for(8)
t.check({"red", "blue"} <= seen, "the pictures keep coming without hdmi: %s" % seen)
t.check(sound_on("speakers", "sound on the default device"), "the next clip is heard on the default device")
# And on again: the next clip's sound is on hdmi.
load_hdmi()
t.check(sound_on("hdmi", "sound on hdmi again"), "once hdmi is back, the next clip is heard there")
said = stop(proc, errors)
t.equal(said.count("pulse/hdmi"), 1, "standard error says once that the device is not there: %r" % said[-600:])
zkx11.wait_for(lambda: zkx11.screen_size() != (800, 600), 20, what="the desktop mode")

# The next run names neither: the device and the volume were kept.
proc, errors = start()
t.check(sound_on("hdmi", "sound on hdmi in the next run"), "the next run plays on the kept device")
half = level("hdmi", 1.5)
t.check(FULL / 8 * 0.6 < half < FULL / 8 * 1.6, "the next run keeps the volume: %.4f" % half)
stop(proc, errors)

server.terminate()
server.wait(timeout=20)
shutil.rmtree(work, ignore_errors=True)
t.finish()
