#!/usr/bin/python3
"""What a process of the user's own can do to the hand-over socket and to start-up, measured on
the real program: run under tools/with-xorg with ZUKINEO naming the program.

  ZUKINEO=build/zukineo tools/with-xorg bench/handover_abuse.py [flood|memory|signals]...

- flood: the program runs under a soft limit of 1,024 descriptors; 1,100 connections to its
  socket (retried while the queue is full) are held 6 s and closed. Then: is its socket still
  there, how long does a second start take to hand over, and does a SIGTERM save the list with
  exit code 0?
- memory: eight clients each announce one name of 0x0FF00000 bytes and keep sending for 10 s;
  the program's resident memory before, at its peak and after.
- signals: SIGTERM, SIGINT and SIGHUP 5, 20, 50 and 100 ms after the start: the exit code and
  whether the stored list is untouched.
- handler: how long after the start the program has its SIGTERM handler in place (ten starts,
  read from /proc every millisecond)."""

import os
import resource
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "x11"))
import zkx11  # noqa: E402

work = tempfile.mkdtemp(prefix="zk-abuse-")


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def start(name, items=(), nofile=None):
    folder = os.path.realpath(os.path.join(work, name))
    program = zkx11.isolated_program(folder)
    ini = os.path.join(folder, "zukineo.INI")

    def limit():
        if nofile:
            resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
    proc = subprocess.Popen([program] + list(items), stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(folder, "stderr.txt"), "wb"), preexec_fn=limit)
    return proc, program, ini


def wait_listening(path, timeout=20):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if os.path.exists(path):
            return True
        time.sleep(0.05)
    return False


def second_start(program, items, timeout=40):
    began = time.monotonic()
    try:
        code = subprocess.run([program] + items, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        code = "hung"
    return code, time.monotonic() - began


def flood():
    resource.setrlimit(resource.RLIMIT_NOFILE, (4096, max(4096, resource.getrlimit(resource.RLIMIT_NOFILE)[1])))
    proc, program, ini = start("flood", ["/m/first.avi"], nofile=1024)
    path = zkx11.handover_socket(ini)
    wait_listening(path)
    zkx11.window_id()
    held, end = [], time.monotonic() + 30
    while len(held) < 1100 and time.monotonic() < end:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.setblocking(False)
        try:
            s.connect(path)
            held.append(s)
        except (BlockingIOError, FileNotFoundError, ConnectionRefusedError):
            s.close()
            time.sleep(0.01)
    print("flood: %d connections made" % len(held))
    time.sleep(6)
    for s in held:
        s.close()
    time.sleep(0.5)
    print("flood: socket file there afterwards: %s" % os.path.exists(path))
    code, took = second_start(program, ["/m/second.avi"])
    print("flood: second start: exit %r after %.2f s" % (code, took))
    proc.send_signal(signal.SIGTERM)
    try:
        code = proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        code = "hung"
    saved = open(ini, "rb").read() if os.path.exists(ini) else None
    print("flood: SIGTERM: exit %r, list saved: %r" % (code, saved))
    with open(os.path.join(os.path.dirname(ini), "stderr.txt"), "rb") as f:
        print("flood: stderr tail: %r" % f.read()[-300:])
    for other in zkx11.sh("xdotool", "search", "--name", zkx11.MAIN_TITLE, check=False).split():
        subprocess.run(["xdotool", "windowclose", other], stderr=subprocess.DEVNULL)


def memory():
    proc, program, ini = start("memory")
    path = zkx11.handover_socket(ini)
    wait_listening(path)
    zkx11.window_id()
    time.sleep(1)
    before = rss_kb(proc.pid)
    stop = time.monotonic() + 10
    peak = [before]

    def client():
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect(path)
            s.sendall(b"ZKFILES1" + (1).to_bytes(4, "big") + (0x0FF00000).to_bytes(4, "big"))
            chunk = b"x" * 65536
            while time.monotonic() < stop:
                s.sendall(chunk)
        except OSError:
            pass
        finally:
            s.close()
    threads = [threading.Thread(target=client) for _ in range(8)]
    for th in threads:
        th.start()
    while time.monotonic() < stop:
        peak.append(rss_kb(proc.pid))
        time.sleep(0.1)
    for th in threads:
        th.join()
    time.sleep(2)
    after = rss_kb(proc.pid)
    print("memory: resident before %d MB, peak %d MB, after %d MB" % (before // 1024, max(peak) // 1024, after // 1024))
    code, took = second_start(program, ["/m/later.avi"])
    print("memory: second start afterwards: exit %r after %.2f s" % (code, took))
    proc.send_signal(signal.SIGTERM)
    print("memory: SIGTERM: exit %r, list %r" % (proc.wait(timeout=30), open(ini, "rb").read()))


def signals():
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        for delay in (0.005, 0.020, 0.050, 0.100):
            folder = os.path.realpath(os.path.join(work, "sig-%d-%d" % (sig, delay * 1000)))
            program = zkx11.isolated_program(folder)
            ini = os.path.join(folder, "zukineo.INI")
            with open(ini, "wb") as f:
                f.write(b"/m/kept.avi\r\n")
            proc = subprocess.Popen([program, "/m/new.avi"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(delay)
            proc.send_signal(sig)
            code = proc.wait(timeout=30)
            with open(ini, "rb") as f:
                kept = f.read() == b"/m/kept.avi\r\n"
            print("signals: %s after %3d ms: exit %r, list untouched: %s" % (signal.Signals(sig).name, delay * 1000, code, kept))


def handler():
    folder = os.path.realpath(os.path.join(work, "handler"))
    program = zkx11.isolated_program(folder)
    times = []
    for _ in range(10):
        began = time.monotonic()
        proc = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while True:
            with open("/proc/%d/status" % proc.pid) as f:
                mask = next(int(line.split()[1], 16) for line in f if line.startswith("SigCgt:"))
            if mask & (1 << (signal.SIGTERM - 1)):
                break
            time.sleep(0.001)
        times.append((time.monotonic() - began) * 1000)
        proc.kill()
        proc.wait()
    times.sort()
    print("handler: in place %.0f ms after the start (median of 10; %.0f to %.0f)" % (
        (times[4] + times[5]) / 2, times[0], times[-1]))


for what in sys.argv[1:] or ["flood", "memory", "signals", "handler"]:
    {"flood": flood, "memory": memory, "signals": signals, "handler": handler}[what]()
