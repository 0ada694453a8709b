"""The X side of every test desktop: Xvfb with openbox, and the few helpers all desktops share.

`XSession(root, env).start()` starts Xvfb on a free display (or the first free one of
KV_TEST_DISPLAYS="first-last", for tests that run side by side with fixed numbers), then openbox
with a 40 px bottom margin standing in for a taskbar, so the work area is 1920 x 1040. It sets
DISPLAY in `env`, and `stop()` ends both. `app_rules` is openbox's per-application settings
(`<application>` elements) for windows that must behave as their real counterparts do.

Xvfb runs with -noreset: otherwise the server resets when its last client leaves, and the first
client is often the probe that waits for the window manager (xprop), not openbox, on a loaded
machine; a reset as the probe leaves turns openbox away ("Failed to open the display").

Python 3 standard library only; Xvfb, openbox and the x11 utilities come from Debian packages.
"""

import os
import re
import signal
import subprocess
import time

SCREEN_W, SCREEN_H = 1920, 1080
TASKBAR = 40  # openbox bottom margin: the work area is 1920 x 1040


def wait_for(predicate, timeout=10.0, interval=0.1, what="condition"):
    """Polls until predicate() returns a truthy value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


def run(argv, env, check=True, input=None, timeout=20):
    """Runs a helper program to its end and returns its output; with `check`, a failure raises
    with what it wrote to stderr."""
    proc = subprocess.run(argv, env=env, capture_output=True, input=input, timeout=timeout)
    if check and proc.returncode != 0:
        raise RuntimeError(f"{argv} failed ({proc.returncode}): {proc.stderr.decode(errors='replace')}")
    return proc.stdout.decode(errors="replace")


class App:
    """A running program of a test desktop, with its output in a log file."""

    def __init__(self, proc, log_path):
        self.proc = proc
        self.log_path = log_path

    @property
    def pid(self):
        return self.proc.pid

    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout=10):
        return self.proc.wait(timeout=timeout)

    def output(self):
        with open(self.log_path, "r", errors="replace") as f:
            return f.read()


def log_tail(folder, name, size=2000):
    """The end of a log file, or why it cannot be read (for error messages)."""
    try:
        with open(os.path.join(folder, name), errors="replace") as f:
            return f.read()[-size:]
    except OSError as e:
        return str(e)


def stop_group(proc, timeout=5):
    """Ends a process started with start_new_session and everything in its group."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except (ProcessLookupError, PermissionError):
            pass
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()


class XSession:
    def __init__(self, root, env, app_rules=""):
        self.root = root
        self.env = env
        self.app_rules = app_rules
        self.xvfb = None
        self.openbox = None
        self.display = None

    def start(self):
        displays = os.environ.get("KV_TEST_DISPLAYS")
        self.xvfb = self._start_xvfb_in(displays) if displays else self._start_xvfb_anywhere()
        self.env["DISPLAY"] = self.display
        self.openbox = self._start_openbox()
        return self

    def stop(self):
        for proc in (self.openbox, self.xvfb):
            if proc is not None:
                stop_group(proc)

    def run(self, argv, check=True, timeout=20):
        return run(argv, self.env, check=check, timeout=timeout)

    def workarea(self):
        """(x, y, width, height) of _NET_WORKAREA, or None before the window manager sets it."""
        out = self.run(["xprop", "-root", "_NET_WORKAREA"], check=False)
        if "=" not in out:
            return None
        return tuple(int(v) for v in re.findall(r"-?\d+", out.split("=", 1)[1])[:4])

    def log_tail(self, name, size=2000):
        return log_tail(self.root, name, size)

    # ---- Xvfb ----------------------------------------------------------------------------------

    @staticmethod
    def _xvfb(display_args, **kw):
        return subprocess.Popen(
            ["Xvfb"] + display_args + ["-noreset", "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            start_new_session=True,
            **kw,
        )

    def _start_xvfb_anywhere(self):
        rfd, wfd = os.pipe()
        proc = self._xvfb(["-displayfd", str(wfd)], pass_fds=(wfd,))
        os.close(wfd)
        with os.fdopen(rfd) as f:
            number = f.readline().strip()
        if not number:
            stop_group(proc)
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"
        return proc

    def _start_xvfb_in(self, displays):
        first, last = (int(v) for v in displays.split("-"))
        for n in range(first, last + 1):
            # A lock whose server is gone (killed before it could clean up) is stale: the X
            # server takes such a display over itself.
            if os.path.exists(f"/tmp/.X{n}-lock") and _pid_alive(_lock_pid(n)):
                continue
            proc = self._xvfb([f":{n}"])
            env = dict(self.env, DISPLAY=f":{n}")
            # Another test may start a server on the same number at the same moment: the display
            # is ours only once the lock file names our server.
            owned = lambda: proc.poll() is None and _lock_pid(n) == proc.pid and _x_ready(env)
            try:
                wait_for(lambda: proc.poll() is not None or owned(), timeout=10, what="Xvfb")
            except TimeoutError:
                pass
            if owned():
                self.display = f":{n}"
                return proc
            stop_group(proc)
        raise RuntimeError(f"no free X display in {displays}")

    # ---- openbox -------------------------------------------------------------------------------

    def _start_openbox(self):
        with open("/etc/xdg/openbox/rc.xml") as f:
            rc = f.read()
        rc = re.sub(
            r"<margins>.*?</margins>",
            f"<margins><top>0</top><bottom>{TASKBAR}</bottom><left>0</left><right>0</right></margins>",
            rc,
            flags=re.S,
        )
        if self.app_rules:
            rc = rc.replace("<applications>", "<applications>\n" + self.app_rules, 1)
        rc_path = os.path.join(self.root, "openbox-rc.xml")
        with open(rc_path, "w") as f:
            f.write(rc)
        with open(os.path.join(self.root, "openbox.log"), "wb") as log:
            proc = subprocess.Popen(
                ["openbox", "--config-file", rc_path],
                env=self.env,
                stdout=log,
                stderr=subprocess.STDOUT,
                stdin=subprocess.DEVNULL,
                start_new_session=True,
            )
        # A loaded machine (a login, a parallel build) can take long to start even a window manager.
        managed = lambda: "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
        try:
            wait_for(lambda: proc.poll() is not None or managed(), timeout=90, what="openbox")
        except TimeoutError:
            stop_group(proc)
            raise TimeoutError(f"openbox did not take the display {self.display}: {self.log_tail('openbox.log')}")
        if proc.poll() is not None:
            raise RuntimeError(f"openbox ended ({proc.returncode}) on {self.display}: {self.log_tail('openbox.log')}")
        wait_for(lambda: self.workarea() == (0, 0, SCREEN_W, SCREEN_H - TASKBAR), timeout=10, what="the work area")
        return proc


def _lock_pid(n):
    try:
        with open(f"/tmp/.X{n}-lock") as f:
            return int(f.read().strip() or 0)
    except (OSError, ValueError):
        return 0


def _pid_alive(pid):
    if pid <= 0:
        return True  # unreadable: treat as taken
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def _x_ready(env):
    return subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
