#!/usr/bin/env python3
"""demo_ctrl_c_test.py SOURCE_DIR NATIVE_BIN [WINDOWS_BIN]

The demo run as a user runs it: an interactive shell on a terminal of its
own types `tools/demo ... | tee LOG`, and Ctrl-C is the byte 0x03 written
into the terminal, whose line discipline sends SIGINT to the foreground
process group (the demo and tee alike). Afterwards nothing the demo started
may be left: no process of the terminal's session but the shell, and with
WINDOWS_BIN (the demo's --windows --quick form) no Wine process of the
demo's prefix and not its Xvfb, which run in sessions of their own.

Cases: Ctrl-C at the sim> prompt (native; Windows form) and, in the Windows
form, Ctrl-C while the Wine session (Xvfb, wineserver) is still starting.
"""
import fcntl
import os
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

root, native = sys.argv[1], sys.argv[2]
windows = sys.argv[3] if len(sys.argv) > 3 else ""
demo_wine = os.path.join(windows, "demo-wine") if windows else ""
session_env = os.path.join(demo_wine, "wine-session.env") if windows else ""


class Terminal:
    """An interactive bash as the session leader of a new pseudo-terminal."""

    def __init__(self, env):
        self.master, slave = os.openpty()
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                os.close(self.master)
                os.close(slave)
                # What a terminal's shell starts with, whatever ctest set.
                for s in (signal.SIGINT, signal.SIGQUIT, signal.SIGPIPE):
                    signal.signal(s, signal.SIG_DFL)
                os.chdir(root)
                os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], env)
            finally:
                os._exit(127)
        os.close(slave)
        self.out = bytearray()
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        # Read all the time: a full terminal buffer would block the demo.
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            self.out.extend(data)

    def type(self, text):
        os.write(self.master, text.encode())

    def text(self):
        return self.out.decode("utf-8", "replace")

    def others(self):
        """Processes of the terminal's session other than its shell."""
        ps = subprocess.run(["ps", "-s", str(self.pid), "-o", "pid=,args="],
                            capture_output=True, text=True).stdout
        return [l.strip() for l in ps.splitlines() if int(l.split()[0]) != self.pid]

    def close(self):
        for p in self.others():
            try:
                os.kill(int(p.split()[0]), signal.SIGKILL)
            except OSError:
                pass
        try:
            os.kill(self.pid, signal.SIGKILL)
        except OSError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.master)


def xvfb_pid():
    try:
        with open(session_env) as f:
            for line in f:
                if line.startswith("TG_XVFB_PID="):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return ""


def wine_left(xvfb):
    """Processes of the demo's Wine prefix, and its Xvfb."""
    if not windows:
        return []
    want = ("WINEPREFIX=%s/wineprefix" % demo_wine).encode()
    left = []
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % d, "rb") as f:
                if want not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % d, "rb") as f:
                left.append(d + " " + f.read().replace(b"\0", b" ").decode("utf-8", "replace"))
        except OSError:
            pass
    if xvfb and os.path.exists("/proc/" + xvfb):
        left.append(xvfb + " Xvfb")
    return left


def scrub(xvfb):
    """After a failure: what the demo left must not spoil the next case."""
    if not windows:
        return
    subprocess.run([os.path.join(root, "tools/wine-session"), "stop", demo_wine],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for p in wine_left(xvfb or xvfb_pid()):
        try:
            os.kill(int(p.split()[0]), signal.SIGKILL)
        except OSError:
            pass


def wait_for(cond, seconds, step=0.05):
    end = time.time() + seconds
    while time.time() < end:
        if cond():
            return True
        time.sleep(step)
    return cond()


def run_case(name, args, ctrl_c_when):
    """ctrl_c_when: "prompt" (the demo is up) or "wine-starting"."""
    work = tempfile.mkdtemp()
    log = os.path.join(work, "demo.log")
    env = dict(os.environ, PS1="$ ", TERM="xterm", TG_NATIVE_BIN=native)
    for name_ in ("DISPLAY", "TG_DISPLAY"):  # the Windows form then starts an Xvfb of its own
        env.pop(name_, None)
    if windows:
        env["TG_WINDOWS_BIN"] = windows
        # A session a failed earlier run left would hide the one to watch.
        subprocess.run([os.path.join(root, "tools/wine-session"), "stop", demo_wine],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    term = Terminal(env)
    time.sleep(0.3)
    term.type("%s/tools/demo %s | tee %s\n" % (root, " ".join(args), log))

    def demo_log():
        try:
            with open(log, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    if ctrl_c_when == "prompt":
        up = wait_for(lambda: "Ctrl-C stops everything" in demo_log() and "sim> " in term.text(), 180, 0.1)
    else:
        # Written once Xvfb is up, before the wineserver starts.
        up = wait_for(lambda: xvfb_pid() != "", 180, 0.01)
    xvfb = xvfb_pid() if windows else ""
    if not up:
        print("FAIL %s: the demo did not come up\n%s" % (name, term.text()[-3000:]))
        term.close()
        scrub(xvfb)
        return False
    term.type("\x03")
    left = []

    def nothing_left():
        nonlocal left
        left = term.others() + wine_left(xvfb)
        return not left

    ok = wait_for(nothing_left, 30, 0.2)
    if ok:
        print("ok %s: everything stopped" % name)
    else:
        print("FAIL %s: left running after Ctrl-C:\n  %s" % (name, "\n  ".join(left)))
        print(term.text()[-2000:])
    term.close()
    if not ok:
        scrub(xvfb)
    return ok


if windows:
    cases = [("windows, Ctrl-C while Wine starts", ["--windows", "--quick"], "wine-starting"),
             ("windows, Ctrl-C at the prompt", ["--windows", "--quick"], "prompt")]
else:
    cases = [("native, Ctrl-C at the prompt", [], "prompt")]
results = [run_case(*c) for c in cases]
sys.exit(0 if all(results) else 1)
