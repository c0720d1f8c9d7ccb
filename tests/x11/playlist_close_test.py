#!/usr/bin/python3
"""(Debian's python3, as the other x11 tests.)

Closing the real program when its auto-save playlist file cannot be written (read-only):
the create error comes up, then the question whether to close without saving. "いいえ"
keeps the window open; "はい" ends the program with exit code 0. The stored file keeps its
bytes and its mode throughout.

Runs a copy of zukineo in a folder of its own, so that its auto-save file is that folder's
zukineo.INI."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zkx11  # noqa: E402

t = zkx11.Failures()
work = tempfile.mkdtemp(prefix="zk-close-")
shots = os.environ.get("ZK_SCREENSHOTS", "")
program = zkx11.isolated_program(work)
ini = os.path.join(work, "zukineo.INI")
stored = b"/stored/one.avi\r\n/stored/two.mpg\r\n"


def next_box(seen):
    """The id of a message box that was not up before (the boxes share the program's title)."""
    return zkx11.wait_for(lambda: next((w for w in zkx11.visible_windows(zkx11.BOX_TITLE) if w not in seen), None),
                          what="a new message box")


def answer(wid, keys):
    zkx11.sh("xdotool", "windowactivate", "--sync", str(wid), check=False)
    zkx11.sh("xdotool", "key", "--clearmodifiers", keys)
    zkx11.wait_for(lambda: wid not in zkx11.visible_windows(zkx11.BOX_TITLE), what="the box to go")


def stored_state():
    st = os.stat(ini)
    with open(ini, "rb") as f:
        return f.read(), stat.S_IMODE(st.st_mode)


def screenshot(name):
    if shots:
        zkx11.screenshot(os.path.join(shots, name))


proc = None
try:
    with open(ini, "wb") as f:
        f.write(stored)
    os.chmod(ini, 0o444)
    before = stored_state()
    proc = zkx11.start([os.path.join(work, "new.avi").encode()], program=program)
    main = zkx11.window_id()
    seen = set()

    # First close: the error, then "いいえ" (the default button, so Return).
    zkx11.close_via_wm(main)
    error = next_box(seen)
    seen.add(error)
    screenshot("close-error.png")
    answer(error, "Return")
    question = next_box(seen)
    seen.add(question)
    screenshot("close-question.png")
    answer(question, "Return")
    t.check(proc.poll() is None, "いいえ: the program goes on")
    t.check(main in zkx11.visible_windows(zkx11.MAIN_TITLE), "いいえ: the main window is still up")
    t.equal(stored_state(), before, "いいえ: the stored file keeps its bytes and mode")

    # Second close: the error again, then "はい" (Alt+Y).
    zkx11.close_via_wm(main)
    error = next_box(seen)
    seen.add(error)
    answer(error, "Return")
    question = next_box(seen)
    answer(question, "alt+y")
    try:
        code = proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        code = None
    t.equal(code, 0, "はい: the program ends with exit code 0")
    t.equal(stored_state(), before, "はい: the stored file keeps its bytes and mode")
    program_files = sorted(name for name in ("zukineo", "zukineo-program.so", "zukineo-watchdog")
                           if os.path.exists(os.path.join(work, name)))
    t.equal(sorted(os.listdir(work)), sorted(program_files + ["zukineo.INI"]), "nothing else is left in the folder")
finally:
    if proc is not None and proc.poll() is None:
        proc.kill()
        proc.wait()
    shutil.rmtree(work, ignore_errors=True)
t.finish()
