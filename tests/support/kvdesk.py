"""A private desktop session for end-to-end tests of the real program.

`with Desktop() as d:` gives a fresh HOME and XDG folders, Xvfb with openbox (with a 40 px bottom
margin standing in for a taskbar), a private D-Bus session with an unlocked gnome-keyring, a
notification daemon (dunst) and a recorder of every notification sent on the bus, a tray, and a
fake default browser that follows redirects like a browser would. Everything is stopped on exit.

The tray (`tray=`): "sni" (default) a panel's status-notifier watcher on the bus; "xembed" a plain
freedesktop system tray (trayer) and no watcher; None no tray at all.

Python 3 standard library only; the desktop tools come from Debian packages.
"""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

import xsession
from xsession import SCREEN_H, SCREEN_W, TASKBAR, App, XSession, log_tail, wait_for  # noqa: F401 (for the tests)

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("KESTROVA_BUILD_DIR", os.path.join(HERE, "..", "..", "build"))
KESTROVA_BIN = os.environ.get("KESTROVA_BIN", os.path.join(BUILD, "kestrova"))
DEVSERVICE_BIN = os.environ.get("KESTROVA_DEVSERVICE_BIN", os.path.join(BUILD, "kestrova-devservice"))
SERVICE_PORT = int(os.environ.get("KESTROVA_SERVICE_PORT", "47615"))
SERVICE_ORIGIN = f"http://127.0.0.1:{SERVICE_PORT}"
ARTEFACTS = os.environ.get("KESTROVA_ARTEFACTS_DIR", os.path.join(BUILD, "e2e-artefacts"))

XEMBED_TRAY_HEIGHT = 28


class Desktop:
    def __init__(
        self, service=True, service_args=(), auto_consent="ada@example.com", name=None, tray="sni", display="x11"
    ):
        self.want_service = service
        self.tray = tray
        self.display_kind = display
        self.service_args = list(service_args)
        self.auto_consent = auto_consent
        self.name = name or "e2e"
        self.procs = []
        self.apps = []
        self.env = None
        self.x = None

    # ---- session set-up -------------------------------------------------------------------

    def __enter__(self):
        self.root = tempfile.mkdtemp(prefix="kv-e2e-")
        try:
            self._make_dirs()
            if self.display_kind == "wayland":
                self._start_wayland()
            else:
                self._start_x()
            self._start_bus()
            self._start_keyring()
            if self.display_kind != "wayland":  # dunst needs layer-shell, which weston lacks
                self._start_notifications()
            self.start_tray(self.tray)
            self._install_fake_browser()
            if self.want_service:
                self.start_service()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if exc[0] is not None:
            self._report_apps()
        for app in self.apps:
            if app.running():
                app.proc.terminate()
                try:
                    app.proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    app.proc.kill()
        for proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except (ProcessLookupError, PermissionError):
                    pass
        for proc in reversed(self.procs):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        if self.x:
            self.x.stop()  # last: the programs above were its clients
        if self.env and self.env.get("DBUS_SESSION_BUS_PID"):
            try:
                os.kill(int(self.env["DBUS_SESSION_BUS_PID"]), signal.SIGTERM)
            except (ProcessLookupError, ValueError):
                pass
        shutil.rmtree(self.root, ignore_errors=True)
        return False

    def _report_apps(self):
        """On a failure, how each launch of the program stands and the end of its output: the
        folder with its log goes with the desktop."""
        for app in self.apps:
            code = app.proc.poll()
            state = "still running" if code is None else f"ended with {code}"
            tail = log_tail(os.path.dirname(app.log_path), os.path.basename(app.log_path), 3000)
            print(f"--- {os.path.basename(app.log_path)} ({state}):\n{tail}", file=sys.stderr)

    def _make_dirs(self):
        r = self.root
        self.home = os.path.join(r, "home")
        dirs = {
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(r, "runtime"),
        }
        for path in dirs.values():
            os.makedirs(path, exist_ok=True)
        os.chmod(dirs["XDG_RUNTIME_DIR"], 0o700)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "GNOME_KEYRING", "SSH_AUTH"))}
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.update(dirs)
        env["GDK_BACKEND"] = "x11"
        env["LANG"] = env.get("LANG") or "C.UTF-8"
        self.env = env
        self.browser_log = os.path.join(r, "browser.log")
        self.watcher_log = os.path.join(r, "sni-watcher.log")
        self.notify_log = os.path.join(r, "notifications.log")

    def _spawn(self, argv, log_name, **kw):
        with open(os.path.join(self.root, log_name), "wb") as log:
            proc = subprocess.Popen(
                argv,
                env=kw.pop("env", self.env),
                stdout=kw.pop("stdout", log),
                stderr=subprocess.STDOUT,
                stdin=subprocess.DEVNULL,
                start_new_session=True,
                **kw,
            )
        self.procs.append(proc)
        return proc

    def _start_x(self):
        self.x = XSession(self.root, self.env)
        self.x.start()
        self.display = self.x.display

    def _start_wayland(self):
        """Weston with its headless backend: a Wayland session with no X server at all."""
        socket = "kv-wayland-0"  # in the session's own runtime folder
        self._spawn(
            [
                "weston",
                "--backend=headless-backend.so",
                f"--socket={socket}",
                "--use-pixman",
                f"--width={SCREEN_W}",
                f"--height={SCREEN_H}",
                "--idle-time=0",
            ],
            "weston.log",
        )
        wait_for(lambda: os.path.exists(os.path.join(self.env["XDG_RUNTIME_DIR"], socket)), timeout=30, what="weston")
        self.env["WAYLAND_DISPLAY"] = socket
        self.env["GDK_BACKEND"] = "wayland"
        self.display = None

    def log_tail(self, name, size=2000):
        return log_tail(self.root, name, size)

    def _start_bus(self):
        proc = self._spawn(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"], "dbus.log", stdout=subprocess.PIPE
        )
        address = proc.stdout.readline().decode().strip()  # the pipe stays open for the daemon's life
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_keyring(self):
        # A login keyring in the fresh HOME, unlocked; the daemon leaves with the bus.
        subprocess.run(
            ["gnome-keyring-daemon", "--login"],
            input=b"e2e-keyring",
            env=self.env,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            timeout=20,
        )
        out = subprocess.run(
            ["gnome-keyring-daemon", "--start", "--components=secrets"],
            env=self.env,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            timeout=20,
        ).stdout.decode()
        for line in out.splitlines():
            if "=" in line:
                key, value = line.split("=", 1)
                self.env[key] = value
        wait_for(lambda: self._bus_has("org.freedesktop.secrets"), timeout=30, what="the Secret Service")

    def _start_notifications(self):
        self._spawn(
            [
                "dbus-monitor",
                "--session",
                "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
            ],
            "notifications.log",
        )
        self._spawn(["dunst"], "dunst.log")
        wait_for(lambda: self._bus_has("org.freedesktop.Notifications"), timeout=30, what="dunst")

    def start_tray(self, kind):
        """Starts a tray of that kind ("sni", "xembed"); returns its process, or None for no tray."""
        if kind == "sni":
            open(self.watcher_log, "a").close()
            proc = self._spawn(
                ["/usr/bin/python3", os.path.join(HERE, "sni_watcher.py"), self.watcher_log], "sni-watcher.out"
            )
            wait_for(lambda: self._bus_has("org.kde.StatusNotifierWatcher"), timeout=30, what="the tray watcher")
            return proc
        if kind == "xembed":
            proc = self._spawn(
                [
                    "trayer",
                    "--edge",
                    "bottom",
                    "--align",
                    "right",
                    "--widthtype",
                    "pixel",
                    "--width",
                    "120",
                    "--height",
                    str(XEMBED_TRAY_HEIGHT),
                    "--SetDockType",
                    "true",
                    "--expand",
                    "false",
                    "--transparent",
                    "false",
                    "--tint",
                    "0x808080",
                ],
                "trayer.log",
            )
            self.xembed_tray = wait_for(self._xembed_panel, timeout=30, what="the system tray")
            return proc
        if kind is not None:
            raise ValueError(f"no tray kind {kind!r}")
        return None

    def stop_process(self, proc):
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(timeout=10)

    def _xembed_panel(self):
        """The window of trayer's panel, which holds the embedded icons."""
        out = self.run(["xwininfo", "-root", "-tree"], check=False)  # the window manager may frame it
        m = re.search(r'^\s*(0x[0-9a-f]+) "panel": \("panel" "trayer"\)', out, re.M)
        return int(m.group(1), 16) if m else None

    def xembed_icons(self):
        """[(x, y, width, height)] of the icons embedded in the system tray, in root coordinates:
        the windows of other programs inside trayer's panel."""
        out = self.run(["xwininfo", "-tree", "-id", str(self.xembed_tray)], check=False)
        icons = []
        for m in re.finditer(
            r'^\s*0x[0-9a-f]+ .*?\("[^"]*" "[^"]*"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)', out, re.M
        ):
            w, h, x, y = (int(v) for v in m.groups())
            if w > 1 and h > 1:
                icons.append((x, y, w, h))
        return icons

    def sni_registrations(self):
        """The bus names that registered with the tray watcher, in order."""
        with open(self.watcher_log) as f:
            return [line.strip() for line in f if line.strip()]

    def _install_fake_browser(self):
        apps = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "kv-fake-browser.desktop"), "w") as f:
            f.write(
                "[Desktop Entry]\nType=Application\nName=Fake browser\n"
                f"Exec=/usr/bin/python3 {os.path.join(HERE, 'fake_browser.py')} {self.browser_log} %u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n"
                "NoDisplay=true\n"
            )
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write(
                "[Default Applications]\n"
                "x-scheme-handler/http=kv-fake-browser.desktop\n"
                "x-scheme-handler/https=kv-fake-browser.desktop\n"
                "x-scheme-handler/mailto=kv-fake-browser.desktop\n"
            )
        open(self.browser_log, "w").close()

    # ---- the local service ---------------------------------------------------------------

    def start_service(self, extra=()):
        args = [DEVSERVICE_BIN, "--port", str(SERVICE_PORT)]
        if self.auto_consent:
            args += ["--auto-consent", self.auto_consent]
        args += self.service_args + list(extra)
        self.service = self._spawn(args, "devservice.log")
        wait_for(lambda: self._port_open(SERVICE_PORT), timeout=30, what="the local service")
        return self.service

    @staticmethod
    def _port_open(port):
        with socket.socket() as s:
            s.settimeout(0.2)
            return s.connect_ex(("127.0.0.1", port)) == 0

    def dev_secret(self):
        """The secret the service's /dev/ controls ask for: a file in the runtime folder it shares with us."""
        with open(os.path.join(self.env["XDG_RUNTIME_DIR"], "kestrova-devservice.secret")) as f:
            return f.read().strip()

    def service_json(self, path, method="GET", body=None):
        data = None if body is None else json.dumps(body).encode()
        headers = {"Content-Type": "application/json"} if data else {}
        if path.startswith("/dev/"):
            headers["X-Kestrova-Dev-Secret"] = self.dev_secret()
        req = urllib.request.Request(SERVICE_ORIGIN + path, data=data, method=method, headers=headers)
        with urllib.request.urlopen(req, timeout=10) as resp:
            text = resp.read().decode()
        return json.loads(text) if text else None

    # ---- the program -----------------------------------------------------------------------

    def start_app(self, args=(), log_name=None):
        log_name = log_name or f"kestrova-{len(self.apps)}.log"
        log_path = os.path.join(self.root, log_name)
        with open(log_path, "wb") as log:
            proc = subprocess.Popen(
                [KESTROVA_BIN, *args], env=self.env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL
            )
        app = App(proc, log_path)
        self.apps.append(app)
        return app

    def run_second_instance(self, args=(), timeout=10):
        """Runs another launch to its end; returns (exit code, seconds it took)."""
        start = time.monotonic()
        proc = subprocess.run(
            [KESTROVA_BIN, *args], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout
        )
        # Kept for a failing test to show.
        self.second_instance_output = proc.stdout.decode(errors="replace")
        return proc.returncode, time.monotonic() - start

    # ---- X helpers -----------------------------------------------------------------------------

    def run(self, argv, check=True, input=None, timeout=20):
        return xsession.run(argv, self.env, check=check, input=input, timeout=timeout)

    def find_windows(self, title="Kestrova", visible=False):
        args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", f"^{re.escape(title)}$"]
        out = self.run(args, check=False)
        # xdotool matches without regard to case; the toolkit's hidden leader window is "kestrova".
        # An icon embedded in a system tray is a window of the program too, but no window of it.
        return [
            int(w)
            for w in out.split()
            if self.run(["xdotool", "getwindowname", w], check=False).rstrip("\n") == title
            and "_XEMBED_INFO(" not in self.run(["xprop", "-id", w, "_XEMBED_INFO"], check=False)
        ]

    def wait_window(self, title="Kestrova", visible=True, timeout=20):
        return wait_for(
            lambda: (self.find_windows(title, visible) or [None])[0],
            timeout=timeout,
            what=f"a {'visible ' if visible else ''}window titled {title!r}",
        )

    def is_mapped(self, window):
        out = self.run(["xwininfo", "-id", str(window)], check=False)
        return "Map State: IsViewable" in out

    def client_geometry(self, window):
        """(x, y, width, height) of the client area in root coordinates."""
        out = self.run(["xwininfo", "-id", str(window)])
        get = lambda key: int(re.search(rf"{key}:\s+(-?\d+)", out).group(1))
        return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")

    def frame_extents(self, window):
        """(left, right, top, bottom) of the window manager's frame."""
        out = self.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], check=False)
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        return tuple(int(v) for v in m.groups()) if m else (0, 0, 0, 0)

    def outer_geometry(self, window):
        x, y, w, h = self.client_geometry(window)
        left, right, top, bottom = self.frame_extents(window)
        return x - left, y - top, w + left + right, h + top + bottom

    def workarea(self):
        out = self.run(["xprop", "-root", "_NET_WORKAREA"])
        values = [int(v) for v in re.findall(r"-?\d+", out.split("=", 1)[1])]
        return tuple(values[:4])

    def active_window(self):
        out = self.run(["xdotool", "getactivewindow"], check=False).strip()
        return int(out) if out.isdigit() else None

    def request_close(self, window):
        """A close request as the title bar's close button sends it (through the window manager)."""
        self.run(["wmctrl", "-i", "-c", hex(window)])

    def key(self, *keys, window=None):
        args = ["xdotool", "key", "--clearmodifiers"]
        if window:
            args += ["--window", str(window)]
        self.run(args + list(keys))

    def type_text(self, text):
        self.run(["xdotool", "type", "--delay", "20", text])

    def click_at(self, x, y):
        # No --sync: it waits for pointer motion, which never comes when the pointer is already there.
        self.run(["xdotool", "mousemove", str(x), str(y), "sleep", "0.1", "click", "1"])

    def screenshot(self, name):
        os.makedirs(ARTEFACTS, exist_ok=True)
        path = os.path.join(ARTEFACTS, f"{self.name}-{name}.png")
        self.run(["import", "-display", self.display, "-window", "root", path], check=False)
        return path

    def set_clipboard(self, text):
        self.run(["sh", "-c", 'printf %s "$1" | xclip -selection clipboard >/dev/null 2>&1', "-", text])

    def clipboard(self, target=None):
        args = ["xclip", "-o", "-selection", "clipboard"] + (["-t", target] if target else [])
        return self.run(args, check=False)

    # ---- what the accessibility bus shows of the program ------------------------------------

    def ui(self, app_name="kestrova"):
        out = self.run(["/usr/bin/python3", os.path.join(HERE, "a11y_dump.py"), app_name], timeout=60)
        return json.loads(out or "[]")

    def ui_text(self):
        """All names and texts of the program's visible elements, joined by new lines."""
        return "\n".join(
            n.get("text") or n["name"] for n in self.ui() if "showing" in n["states"] and (n.get("text") or n["name"])
        )

    def wait_text(self, fragment, timeout=30):
        return wait_for(
            lambda: fragment in self.ui_text(), timeout=timeout, interval=0.5, what=f"the text {fragment!r} on screen"
        )

    def find_ui(self, name, role="push button", prefix=False):
        """The first showing element with this name (or a name starting with it) and role."""
        for node in self.ui():
            named = node["name"].startswith(name) if prefix else node["name"] == name
            if named and (role is None or node["role"] == role) and "showing" in node["states"]:
                return node
        return None

    def click_ui(self, name, role="push button", prefix=False, timeout=30):
        """Clicks, with the pointer, the middle of the element a screen reader names `name`, once it
        stands still (the window may still be moving into place for a new view)."""

        def steady():
            first = self.find_ui(name, role, prefix)
            if not first:
                return None
            time.sleep(0.3)
            again = self.find_ui(name, role, prefix)
            return again if again and again["rect"] == first["rect"] else None

        node = wait_for(steady, timeout=timeout, interval=0.3, what=f"a steady {role} named {name!r}")
        x, y, w, h = node["rect"]
        self.click_at(x + w // 2, y + h // 2)
        return node

    CONTROL_ROLES = (
        "push button",
        "toggle button",
        "check box",
        "radio button",
        "link",
        "menu item",
        "entry",
        "combo box",
        "page tab",
        "slider",
        "spin button",
    )

    def unnamed_controls(self):
        """The program's showing controls that a screen reader could not name."""
        return [
            n
            for n in self.ui()
            if n["role"] in self.CONTROL_ROLES and "showing" in n["states"] and not n["name"].strip()
        ]

    def switch_is_on(self, name):
        """Whether the switch a screen reader names `name` reports itself on (None: no such switch)."""
        node = self.find_ui(name, role="toggle button")
        return None if node is None else ("checked" in node["states"] or "pressed" in node["states"])

    def wait_switch(self, name, on, timeout=20):
        return wait_for(
            lambda: self.switch_is_on(name) is on,
            timeout=timeout,
            interval=0.3,
            what=f"the switch {name!r} to report {'on' if on else 'off'}",
        )

    def wait_gone(self, fragment, timeout=20):
        return wait_for(
            lambda: fragment not in self.ui_text(),
            timeout=timeout,
            interval=0.5,
            what=f"the text {fragment!r} to leave the screen",
        )

    def sign_in_new_account(self, button="Sign in with Google", skip_setup=True):
        """From setup step 1, signs a new account in through the browser (step 2 follows); with
        skip_setup, leaves the wizard for home."""
        self.click_ui(button)
        self.wait_text("Step 2 of 4")
        if skip_setup:
            self.click_ui("Skip setup", role=None)
            self.wait_text("Signed in as ")

    def requests(self, path_prefix=""):
        """What the program sent the local service (method, path, headers, body)."""
        return [r for r in self.service_json("/dev/requests")["requests"] if r["path"].startswith(path_prefix)]

    # ---- D-Bus helpers -------------------------------------------------------------------

    def gdbus(self, *args, check=True):
        return self.run(["gdbus", "call", "--session", *args], check=check)

    def _bus_names(self):
        out = self.gdbus(
            "--dest",
            "org.freedesktop.DBus",
            "--object-path",
            "/org/freedesktop/DBus",
            "--method",
            "org.freedesktop.DBus.ListNames",
            check=False,
        )
        return re.findall(r"'([^']+)'", out)

    def _bus_has(self, name):
        return name in self._bus_names()

    def sni_name(self, timeout=15):
        return wait_for(
            lambda: next((n for n in self._bus_names() if n.startswith("org.kde.StatusNotifierItem-")), None),
            timeout=timeout,
            what="the tray item on the bus",
        )

    def sni_property(self, prop):
        return self.gdbus(
            "--dest",
            self.sni_name(),
            "--object-path",
            "/StatusNotifierItem",
            "--method",
            "org.freedesktop.DBus.Properties.Get",
            "org.kde.StatusNotifierItem",
            prop,
        )

    def sni_activate(self, name=None):
        """A primary click on the tray icon, as a tray host reports it; `name` picks the item's bus
        name (default: the first one on the bus)."""
        self.gdbus(
            "--dest",
            name or self.sni_name(),
            "--object-path",
            "/StatusNotifierItem",
            "--method",
            "org.kde.StatusNotifierItem.Activate",
            "0",
            "0",
        )

    def _menu_path(self):
        out = self.sni_property("Menu")
        return re.search(r"objectpath '([^']+)'", out).group(1)

    def tray_menu(self):
        """[(numeric id, label)] of the tray menu, in order."""
        out = self.gdbus(
            "--dest",
            self.sni_name(),
            "--object-path",
            self._menu_path(),
            "--method",
            "com.canonical.dbusmenu.GetLayout",
            "--",
            "0",
            "-1",
            "[]",
        )
        return [(int(i), label) for i, label in re.findall(r"\((\d+), \{[^}]*'label': <'([^']*)'>", out)]

    def dbusmenu_click(self, label):
        ids = [i for i, text in self.tray_menu() if text == label]
        if not ids:
            raise AssertionError(f"no tray menu item {label!r} in {self.tray_menu()}")
        self.gdbus(
            "--dest",
            self.sni_name(),
            "--object-path",
            self._menu_path(),
            "--method",
            "com.canonical.dbusmenu.Event",
            "--",
            str(ids[0]),
            "clicked",
            "<int32 0>",
            "0",
        )

    # ---- what the user sees elsewhere --------------------------------------------------------

    def notifications(self):
        """Summaries and bodies of every notification sent on the bus so far."""
        with open(self.notify_log, errors="replace") as f:
            text = f.read()
        found = []
        for call in text.split("method call")[1:]:
            strings = re.findall(r'string "((?:[^"\\]|\\.)*)"', call)
            # Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, timeout)
            if len(strings) >= 4:
                found.append({"app": strings[0], "summary": strings[2], "body": strings[3]})
        return found

    def opened_urls(self):
        with open(self.browser_log, errors="replace") as f:
            return [json.loads(line)["url"] for line in f if line.strip()]

    def browser_visits(self):
        with open(self.browser_log, errors="replace") as f:
            return [json.loads(line) for line in f if line.strip()]

    def stored_session(self):
        proc = subprocess.run(
            ["secret-tool", "lookup", "service", "io.kestrova.windows", "username", "session"],
            env=self.env,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            timeout=20,
        )
        return proc.stdout.decode() if proc.returncode == 0 else None

    def stray_app_processes(self):
        """Processes of the program (and its web view's helpers) still running in this session."""
        stray = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if f"HOME={self.home}".encode() not in f.read().split(b"\0"):
                        continue
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    cmd = f.read().replace(b"\0", b" ").decode(errors="replace")
            except OSError:
                continue
            program = os.path.basename(cmd.split(" ", 1)[0])
            if program == "kestrova" or "WebKit" in cmd or "xdg-dbus-proxy" in cmd:
                stray.append(f"{pid}: {cmd.strip()}")
        return stray

    def web_processes(self):
        """The pids of the page's web processes in this session (not the sandbox around them)."""
        pids = []
        for line in self.stray_app_processes():
            pid, cmd = line.split(": ", 1)
            if os.path.basename(cmd.split(" ", 1)[0]) == "WebKitWebProcess":
                pids.append(int(pid))
        return pids

    def autostart_entry(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "autostart", "io.kestrova.windows.desktop")
