"""A private Windows desktop under Wine for end-to-end tests of kestrova.exe.

`with WineDesktop() as d:` gives Xvfb with openbox (a 40 px bottom margin standing in for a
taskbar, so the work area is 1920 x 1040), a Wine prefix of its own (a copy of the test
fixture's prefix, or a fresh one), private HOME and XDG folders with a recording default handler
for web links, and the Win32 probe (probe.cpp) to read windows as Windows sees them. Everything
is stopped and removed on exit.

Environment: KV_WIN_EXE (kestrova.exe), KV_WIN_PROBE (the probe), KV_WINE_TEMPLATE_PREFIX (a
ready prefix to copy; optional), KV_TEST_DISPLAYS ("first-last": X display numbers to use;
otherwise Xvfb picks a free one; see xsession.py).
"""

import json
import os
import re
import shutil
import subprocess
import tempfile

import xsession
from xsession import SCREEN_H, SCREEN_W, TASKBAR, App, XSession, stop_group, wait_for  # noqa: F401 (for the tests)

HERE = os.path.dirname(os.path.abspath(__file__))
ICON_PNG = os.path.join(HERE, "..", "..", "page", "src", "icon.png")


class WineDesktop:
    def __init__(self, name="winshell", log_pixels=None):
        self.name = name
        self.log_pixels = log_pixels
        self.exe = os.environ["KV_WIN_EXE"]
        self.probe_exe = os.environ["KV_WIN_PROBE"]
        self.procs = []
        self.apps = []
        self.env = None
        self.x = None

    # ---- set-up ---------------------------------------------------------------------------

    def __enter__(self):
        self.root = tempfile.mkdtemp(prefix="winshell-e2e-", dir="/tmp")
        try:
            self._make_env()
            self._make_prefix()
            self._start_x()
            self._install_recorder()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        self.stop_wine()
        for proc in reversed(self.procs):
            stop_group(proc)
        if self.x:
            self.x.stop()
        shutil.rmtree(self.root, ignore_errors=True)
        return False

    def _make_env(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "WINE"))}
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        for key, sub in (
            ("HOME", "home"),
            ("XDG_CONFIG_HOME", "config"),
            ("XDG_DATA_HOME", "data"),
            ("XDG_CACHE_HOME", "cache"),
        ):
            env[key] = os.path.join(self.root, sub)
            os.makedirs(env[key])
        env["WINEPREFIX"] = os.path.join(self.root, "prefix")
        env["WINEARCH"] = "win64"
        env["WINEDEBUG"] = "-all"
        env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d"
        env["LC_ALL"] = "C.UTF-8"
        env.pop("BROWSER", None)
        self.env = env

    def _make_prefix(self):
        template = os.environ.get("KV_WINE_TEMPLATE_PREFIX")
        prefix = self.env["WINEPREFIX"]
        if template and os.path.exists(os.path.join(template, "system.reg")):
            subprocess.run(["cp", "-a", template, prefix], check=True, timeout=300)
        else:
            subprocess.run(
                ["wineboot", "--init"],
                env=self.env,
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
                check=True,
                timeout=600,
            )
            subprocess.run(["wineserver", "-w"], env=self.env, timeout=120)
        if self.log_pixels:
            # The system scale: 96 is 100 %, 144 is 150 %.
            self.wine(
                [
                    "reg",
                    "add",
                    r"HKCU\Control Panel\Desktop",
                    "/v",
                    "LogPixels",
                    "/t",
                    "REG_DWORD",
                    "/d",
                    str(self.log_pixels),
                    "/f",
                ]
            )
            subprocess.run(["wineserver", "-w"], env=self.env, timeout=120)

    # Wine shows its own tray window when no X tray is running, and openbox would give a new one
    # the focus, taking it from a window just shown; the real notification area never takes it.
    WINE_TRAY_RULE = '<application title="Wine System Tray"><focus>no</focus></application>'

    def _start_x(self):
        self.x = XSession(self.root, self.env, app_rules=self.WINE_TRAY_RULE)
        self.x.start()

    def _install_recorder(self):
        """A default handler for web links that writes down every URL it is given."""
        self.opened_log = os.path.join(self.root, "opened.log")
        script = os.path.join(self.root, "record-url")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nprintf \'%%s\\n\' "$@" >> "%s"\n' % self.opened_log)
        os.chmod(script, 0o755)
        apps = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "kv-recorder.desktop"), "w") as f:
            f.write(
                "[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n" % script
            )
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write(
                "[Default Applications]\nx-scheme-handler/http=kv-recorder.desktop\n"
                "x-scheme-handler/https=kv-recorder.desktop\n"
            )

    def _spawn(self, argv, log_name):
        with open(os.path.join(self.root, log_name), "wb") as log:
            proc = subprocess.Popen(
                argv,
                env=self.env,
                stdout=log,
                stderr=subprocess.STDOUT,
                stdin=subprocess.DEVNULL,
                start_new_session=True,
            )
        self.procs.append(proc)
        return proc

    # ---- Wine ------------------------------------------------------------------------------

    def run(self, argv, check=True, timeout=30):
        return xsession.run(argv, self.env, check=check, timeout=timeout)

    def wine(self, argv, check=True, timeout=60):
        # Output through a file, not a pipe: the first Wine program of a prefix starts wineserver
        # and the desktop process, which keep its output handles open for their whole life.
        with tempfile.TemporaryFile(dir=self.root) as out, tempfile.TemporaryFile(dir=self.root) as err:
            proc = subprocess.run(
                ["wine"] + argv, env=self.env, stdout=out, stderr=err, stdin=subprocess.DEVNULL, timeout=timeout
            )
            out.seek(0)
            text = out.read().decode(errors="replace")
            err.seek(0)
            self.last_wine_stderr = f"exit {proc.returncode}: " + err.read().decode(errors="replace")[-2000:]
        if check and proc.returncode != 0:
            raise RuntimeError(f"wine {argv} failed ({proc.returncode}): {text}")
        return text

    def start(self, args=(), exe=None):
        """Starts kestrova.exe (or another program) with these arguments; its output goes to a log."""
        log_path = os.path.join(self.root, f"app-{len(self.apps)}.log")
        with open(log_path, "wb") as log:
            proc = subprocess.Popen(
                ["wine", exe or self.exe] + list(args),
                env=self.env,
                stdout=log,
                stderr=subprocess.STDOUT,
                stdin=subprocess.DEVNULL,
                start_new_session=True,
            )
        app = App(proc, log_path)
        self.apps.append(app)
        return app

    def stop_wine(self):
        """Ends every Windows process of the prefix (the programs, the desktop's tray)."""
        if self.env and os.path.isdir(self.env.get("WINEPREFIX", "")):
            subprocess.run(
                ["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60
            )
            subprocess.run(
                ["wineserver", "-w"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60
            )
        for app in self.apps:
            if app.running():
                app.proc.kill()
                app.proc.wait(timeout=10)
        self.apps = []

    def probe(self, *args):
        """The probe's answer as a dict."""
        try:
            out = self.wine([self.probe_exe] + list(args), check=False)
        except subprocess.TimeoutExpired:
            # A loaded machine can hold a Wine start up for a minute (the prefix's own processes
            # starting); ask once more before calling it a failure.
            out = self.wine([self.probe_exe] + list(args), check=False, timeout=120)
        lines = [line for line in out.splitlines() if line.startswith("{")]
        if not lines:
            raise RuntimeError(f"probe {args}: no answer in {out!r} ({self.last_wine_stderr})")
        return json.loads(lines[-1])

    def main_window(self):
        return self.probe("window", "Kestrova")

    def wait_main_window(self, visible=True, timeout=30):
        def check():
            w = self.main_window()
            return w if w["found"] and w["visible"] == visible else None

        return wait_for(
            check, timeout=timeout, interval=0.3, what=f"the main window {'shown' if visible else 'hidden'}"
        )

    def handover_window(self, identifier="io.kestrova.windows"):
        return self.probe("handover", identifier)

    # ---- X side ----------------------------------------------------------------------------

    def x_workarea(self):
        return self.x.workarea()

    def x_windows(self, title, visible=True):
        args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", f"^{re.escape(title)}$"]
        out = self.run(args, check=False)
        return [
            int(w) for w in out.split() if self.run(["xdotool", "getwindowname", w], check=False).rstrip("\n") == title
        ]

    def x_client_geometry(self, window):
        out = self.run(["xwininfo", "-id", str(window)])
        get = lambda key: int(re.search(rf"{key}:\s+(-?\d+)", out).group(1))
        return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")

    def x_frame_extents(self, window):
        out = self.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], check=False)
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        return tuple(int(v) for v in m.groups()) if m else None

    def x_active_window(self):
        out = self.run(["xdotool", "getactivewindow"], check=False).strip()
        return int(out) if out.isdigit() else None

    def x_window_icon(self, window):
        """(width, height, [ARGB ints]) of the first image of _NET_WM_ICON, or None."""
        out = self.run(
            ["xprop", "-notype", "-id", str(window), "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"], check=False
        )
        if "=" not in out:
            return None
        values = [int(v) for v in re.findall(r"\d+", out.split("=", 1)[1])]
        if len(values) < 2:
            return None
        w, h = values[0], values[1]
        return w, h, values[2 : 2 + w * h]

    def capture(self, window=None):
        """(width, height, rgb bytes) of a window (or the whole screen)."""
        target = str(window) if window else "root"
        data = subprocess.run(
            ["import", "-window", target, "-depth", "8", "ppm:-"],
            env=self.env,
            capture_output=True,
            timeout=30,
            check=True,
        ).stdout
        return read_ppm(data)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, timeout=30, check=False)

    def click(self, x, y, button=1):
        self.run(["xdotool", "mousemove", str(x), str(y), "sleep", "0.2", "click", str(button)])

    def key(self, *keys):
        self.run(["xdotool", "key", "--clearmodifiers"] + list(keys))

    # ---- the tray --------------------------------------------------------------------------

    def tray_window(self):
        windows = self.x_windows("Wine System Tray")
        return windows[0] if windows else None

    def wait_tray(self, timeout=30):
        return wait_for(self.tray_window, timeout=timeout, interval=0.3, what="the tray icon")

    def tray_icon_point(self):
        """The middle of the first (here: the only) icon in Wine's tray window."""
        x, y, _, h = self.x_client_geometry(self.wait_tray())
        return x + h // 2, y + h // 2

    def click_tray(self, button=1):
        x, y = self.tray_icon_point()
        self.click(x, y, button)

    def tray_menu_choose(self, index, count=2):
        """Right-clicks the tray icon and chooses item `index` (0-based) of the popup menu."""
        self.click_tray(button=3)
        menu = wait_for(
            lambda: (lambda m: m if m["found"] else None)(self.probe("menu")),
            timeout=15,
            interval=0.3,
            what="the tray menu",
        )
        left, top, right, bottom = menu["rect"]
        self.click((left + right) // 2, top + (bottom - top) * (2 * index + 1) // (2 * count))


def read_ppm(data):
    """(width, height, rgb bytes) of a binary PPM."""
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not m:
        raise ValueError("not a PPM image")
    w, h = int(m.group(1)), int(m.group(2))
    return w, h, data[m.end() : m.end() + w * h * 3]


def png_rgba(path, size):
    """The PNG scaled to size x size as RGBA bytes (ImageMagick)."""
    return subprocess.run(
        ["convert", path, "-resize", f"{size}x{size}!", "-depth", "8", "rgba:-"],
        capture_output=True,
        timeout=30,
        check=True,
    ).stdout


def mean_rgb_rgba(rgba, background=None):
    """Mean colour of RGBA pixels: alpha-weighted, or composed over `background`."""
    total = [0.0, 0.0, 0.0]
    weight = 0.0
    for i in range(0, len(rgba), 4):
        r, g, b, a = rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3] / 255.0
        if background is None:
            total = [total[0] + r * a, total[1] + g * a, total[2] + b * a]
            weight += a
        else:
            for k, c in enumerate((r, g, b)):
                total[k] += c * a + background[k] * (1 - a)
            weight += 1
    return tuple(t / weight for t in total) if weight else (0.0, 0.0, 0.0)
