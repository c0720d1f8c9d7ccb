#!/usr/bin/python3
"""The hand-over socket of the real program against clients that a buggy or hostile process of
the same user could be: an idle flood beyond the descriptor limit, endless senders, many
senders at once, one byte a second, garbage. The program runs under a soft limit of 1,024
descriptors. After each, it still listens, a second start hands its file over in under 2 s, its
memory has stayed bounded, and a SIGTERM saves the list (with the handed-over file) with exit
code 0.

Each case uses a copy of the program in a folder of its own, so its auto-save playlist file is
that folder's zukineo.INI and its socket is its own."""

import os
import random
import resource
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zkx11  # noqa: E402

t = zkx11.Failures()
work = tempfile.mkdtemp(prefix="zk-abuse-")
resource.setrlimit(resource.RLIMIT_NOFILE, (min(8192, resource.getrlimit(resource.RLIMIT_NOFILE)[1]),
                                            resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
# Freed memory stays in AddressSanitizer's quarantine for a while, so its figures run higher.
GROWTH_LIMIT_MB = 300 if "ASAN_OPTIONS" in os.environ else 100
# The sanitizers make a start slower: the window of a second start takes longer to show.
WINDOW_AFTER_S = 12.0 if "ASAN_OPTIONS" in os.environ else 8.0


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) // 1024
    return 0


def message(files):
    return b"ZKFILES1" + len(files).to_bytes(4, "big") + b"".join(len(f).to_bytes(4, "big") + f for f in files)


class Program:
    def __init__(self, name):
        self.folder = os.path.realpath(os.path.join(work, name))
        self.program = zkx11.isolated_program(self.folder)
        self.ini = os.path.join(self.folder, "zukineo.INI")
        self.socket = zkx11.handover_socket(self.ini)

        def limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (1024, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
        self.proc = subprocess.Popen([self.program, "/m/first.avi"], stdout=subprocess.DEVNULL,
                                     stderr=tempfile.TemporaryFile(), preexec_fn=limit)
        self.wid = zkx11.window_id(timeout=30)
        zkx11.wait_for(lambda: os.path.exists(self.socket), what="the socket")
        time.sleep(0.5)
        self.rss_before = rss_mb(self.proc.pid)
        self.rss_peak = self.rss_before

    def connect(self, timeout=10):
        """A connection, tried again while the queue of waiting connections is full."""
        end = time.monotonic() + timeout
        while True:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.setblocking(False)
            try:
                s.connect(self.socket)
                return s
            except (BlockingIOError, ConnectionRefusedError, FileNotFoundError):
                s.close()
                if time.monotonic() > end:
                    return None
                self.sample()
                time.sleep(0.005)

    def sample(self):
        self.rss_peak = max(self.rss_peak, rss_mb(self.proc.pid))

    def watch(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.sample()
            time.sleep(0.05)


def send_until(sock, first, more, stop, pause=0.0):
    """Sends `first`, then `more` again and again (or nothing more) until told to stop or closed
    by the program."""
    def run():
        data = first
        sock.setblocking(True)
        sock.settimeout(0.2)
        while not stop.is_set():
            if not data:
                stop.wait(0.05)
                continue
            try:
                sock.send(data)
                data = more
            except socket.timeout:
                continue
            except OSError:
                return
            if pause:
                stop.wait(pause)
    thread = threading.Thread(target=run)
    thread.start()
    return thread


def idle_flood(p, stop):
    conns = []
    while len(conns) < 1100:
        s = p.connect()
        if s is None:
            break
        conns.append(s)
    t.check(len(conns) == 1100, "idle flood: 1,100 connections made (%d)" % len(conns))
    p.watch(4)
    return conns, []


def endless_senders(p, stop):
    conns, threads = [], []
    # Eight announce one name of 255 MiB; eight announce two names, the first of 7 MiB (it fits),
    # and send on, so the second name's length is read from the filler and is far too long.
    for count, announced in [(1, 0x0FF00000)] * 8 + [(2, 7 * 1024 * 1024)] * 8:
        s = p.connect()
        conns.append(s)
        threads.append(send_until(s, b"ZKFILES1" + count.to_bytes(4, "big") + announced.to_bytes(4, "big"),
                                  b"x" * 65536, stop))
    p.watch(4)
    return conns, threads


def many_senders(p, stop):
    conns, threads = [], []
    half = message([b"/m/" + b"h" * 200000])[:100000]
    for _ in range(200):
        s = p.connect()
        if s is None:
            continue
        conns.append(s)
        threads.append(send_until(s, half, b"", stop))
    p.watch(2)
    return conns, threads


def one_byte_a_second(p, stop):
    conns, threads = [], []
    whole = message([b"/m/slow.avi"])
    for _ in range(20):
        s = p.connect()
        conns.append(s)
        threads.append(send_until(s, whole[:1], whole[1:2], stop, pause=1.0))
    p.watch(4)
    return conns, threads


def garbage(p, stop):
    conns, threads = [], []
    rng = random.Random(7)
    for i in range(50):
        s = p.connect()
        if s is None:
            continue
        conns.append(s)
        noise = bytes(rng.randrange(256) for _ in range(4096))
        # Some begin as a message would, so that the garbage reaches past the first bytes.
        threads.append(send_until(s, (b"ZKFILES1" if i % 2 else b"") + noise, noise, stop))
    p.watch(2)
    return conns, threads


cases = [("idle flood beyond the descriptor limit", idle_flood),
         ("endless senders", endless_senders),
         ("many senders at once", many_senders),
         ("one byte a second", one_byte_a_second),
         ("garbage", garbage)]

for index, (what, abuse) in enumerate(cases):
    p = Program("case-%d" % index)
    stop = threading.Event()
    conns, threads = abuse(p, stop)
    stop.set()
    for thread in threads:
        thread.join()
    for s in conns:
        if s is not None:
            s.close()
    p.watch(0.3)

    t.check(p.proc.poll() is None, what + ": the program still runs")
    t.check(os.path.exists(p.socket), what + ": its socket is there")
    began = time.monotonic()
    second = subprocess.run([p.program, "/m/second.avi"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            timeout=60)
    took = time.monotonic() - began
    t.equal(second.returncode, 0, what + ": a second start ends with 0")
    t.check(took < 2.0, what + ": the second start handed over in under 2 s (%.2f s)" % took)
    windows = zkx11.sh("xdotool", "search", "--name", zkx11.MAIN_TITLE, check=False).split()
    t.equal(len(windows), 1, what + ": one window: the second start showed none")
    growth = p.rss_peak - p.rss_before
    t.check(growth < GROWTH_LIMIT_MB, what + ": memory stayed bounded (%d MB before, peak %d MB)"
            % (p.rss_before, p.rss_peak))
    p.proc.send_signal(signal.SIGTERM)
    try:
        code = p.proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        p.proc.kill()
        code = None
    t.equal(code, 0, what + ": SIGTERM afterwards: exit code")
    saved = open(p.ini, "rb").read() if os.path.exists(p.ini) else None
    t.check(saved == b"/m/first.avi\r\n/m/second.avi\r\n",
            what + ": SIGTERM afterwards: the list is saved (%r)" % (saved if saved is None else saved[:200]))

# A running program that does not answer at all (stopped): a second start does not hang, and
# after a few seconds opens a window of its own with its file.
p = Program("stopped")
p.proc.send_signal(signal.SIGSTOP)
began = time.monotonic()
second = subprocess.Popen([p.program, "/m/own.avi"], stdout=subprocess.DEVNULL, stderr=tempfile.TemporaryFile())


def second_window():
    ids = zkx11.sh("xdotool", "search", "--all", "--onlyvisible", "--pid", str(second.pid), "--name", zkx11.MAIN_TITLE, check=False).split()
    return int(ids[0]) if ids else None


wid = zkx11.wait_for(second_window, 20, step=0.05, what="the second start's own window")
took = time.monotonic() - began
t.check(5.0 <= took < WINDOW_AFTER_S, "a stopped program: the second start opens its own window after about 5 s (%.2f s)" % took)
t.equal(zkx11.close_and_wait(second, wid), 0, "a stopped program: the second start's own window closes with 0")
p.proc.send_signal(signal.SIGCONT)
p.proc.send_signal(signal.SIGTERM)
t.equal(p.proc.wait(timeout=30), 0, "a stopped program: it ends with 0 once it runs again")

t.finish()
