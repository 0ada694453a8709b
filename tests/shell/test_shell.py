"""Integration tests of the GTK shell: private origin, storage, bridge isolation and bad input.

Runs the fixture host (a small program on the shell with pages of its own) in a private desktop
session from the end-to-end harness. Python 3 standard library only.
"""

import http.server
import json
import os
import queue
import re
import subprocess
import threading
import time
import unittest
import urllib.parse
import uuid

import kvdesk
from kvdesk import wait_for

HERE = os.path.dirname(os.path.abspath(__file__))

HOST = os.environ.get(
    "KV_SHELL_FIXTURE_HOST", os.path.join(HERE, "..", "..", "build", "tests", "shell", "shell_fixture_host")
)
FIXTURES = os.environ.get("KV_SHELL_FIXTURES", os.path.join(HERE, "fixtures"))


class Server:
    """A tiny HTTP server on 127.0.0.1 that records every request it gets."""

    def __init__(self):
        self.paths = []
        self.state = "wait"
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _answer(self, body, ctype="text/plain"):
                data = body.encode()
                self.send_response(200)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                outer.paths.append(self.path)
                page = self.path.split("?", 1)[0]
                if page in ("/attack.html", "/navigator.html"):
                    with open(os.path.join(HERE, page[1:])) as f:
                        return self._answer(f.read(), "text/html")
                if page == "/dialogs.html":  # the same page the fixture host serves, framed here
                    with open(os.path.join(FIXTURES, page[1:])) as f:
                        return self._answer(f.read(), "text/html")
                if page == "/state":
                    return self._answer(outer.state)
                if page == "/foreign.html":
                    return self._answer("<!doctype html><title>foreign</title><p>a foreign page", "text/html")
                self._answer(f"GET {self.path} x-test={self.headers.get('X-Test')}")

            def do_POST(self):
                outer.paths.append(self.path)
                length = int(self.headers.get("Content-Length") or 0)
                self._answer(f"POST {self.path} {self.rfile.read(length).decode()}")

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def run_fixture(desk, entry, origin=None, timeout=60, env=None):
    """Runs the fixture host until the page says it is done; returns (reports, commands, output)."""
    argv = [HOST, FIXTURES, entry] + ([origin] if origin else [])
    proc = subprocess.run(argv, env=env or desk.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    out = proc.stdout.decode(errors="replace")
    if proc.returncode != 0:
        raise AssertionError(f"fixture host ended with {proc.returncode}: {out}\n{proc.stderr.decode()[-3000:]}")
    reports = [json.loads(line[len("REPORT ") :]) for line in out.splitlines() if line.startswith("REPORT ")]
    commands = [line[len("COMMAND ") :] for line in out.splitlines() if line.startswith("COMMAND ")]
    return reports, commands, out


class RunningFixture:
    """A fixture host left running after its first report, for checks against the live process."""

    def __init__(self, desk, entry):
        self.proc = subprocess.Popen(
            [HOST, FIXTURES, entry], env=desk.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL
        )
        self.report = None
        for raw in self.proc.stdout:
            line = raw.decode(errors="replace").strip()
            if line.startswith("REPORT "):
                self.report = json.loads(line[len("REPORT ") :])
                break

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=20)
        self.proc.stdout.close()


class LiveFixture:
    """A fixture host whose reports are read as they come, while the test acts on its window."""

    def __init__(self, desk, entry, origin=None):
        argv = [HOST, FIXTURES, entry] + ([origin] if origin else [])
        self.proc = subprocess.Popen(argv, env=desk.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.reports = queue.Queue()
        self.commands = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode(errors="replace").strip()
            if line.startswith("COMMAND "):
                self.commands.append(line[len("COMMAND ") :])
            if line.startswith("REPORT "):
                self.reports.put(json.loads(line[len("REPORT ") :]))

    def next_report(self, timeout=60):
        try:
            return self.reports.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no report from the page within {timeout} s") from None

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=20)
        self.proc.stdout.close()


def clipboard(desk, target):
    return subprocess.run(
        ["xclip", "-o", "-selection", "clipboard", "-t", target],
        env=desk.env,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        timeout=10,
    ).stdout


class ShellTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = kvdesk.Desktop(service=False, name="shell").__enter__()
        cls.server = Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.desk.__exit__(None, None, None)

    def test_private_origin_and_storage_survive_a_restart(self):
        value = uuid.uuid4().hex
        reports, _, _ = run_fixture(self.desk, f"storage.html?phase=write&value={value}")
        self.assertEqual(len(reports), 1)
        first = reports[0]
        self.assertEqual(first["origin"], "kestrova://app")
        self.assertTrue(first["secure"])
        self.assertEqual(first["label"], "main")
        self.assertEqual(first["stored"], value)
        data_dir = os.path.join(self.desk.env["XDG_DATA_HOME"], "io.kestrova.shelltest")
        self.assertTrue(os.path.isdir(data_dir))

        reports, _, _ = run_fixture(self.desk, "storage.html?phase=read")
        self.assertEqual(reports[0]["stored"], value, "local storage did not survive the restart")

    def test_profile_and_cache_folders_are_the_users_alone(self):
        # Left wider by an older version or another program: made private at the next start.
        folders = [
            os.path.join(self.desk.env[var], "io.kestrova.shelltest") for var in ("XDG_DATA_HOME", "XDG_CACHE_HOME")
        ]
        for folder in folders:
            os.makedirs(folder, exist_ok=True)
            os.chmod(folder, 0o755)
        reports, _, out = run_fixture(self.desk, "storage.html?phase=read")
        self.assertEqual(len(reports), 1, out)
        for folder in folders:
            self.assertEqual(oct(os.stat(folder).st_mode & 0o777), oct(0o700), folder)

    def test_foreign_frame_gets_nothing(self):
        subprocess.run(["xclip", "-selection", "clipboard"], input=b"before", env=self.desk.env, timeout=10)
        reports, commands, out = run_fixture(self.desk, f"frame_host.html?frame={self.server.origin}/attack.html")
        self.assertEqual(len(reports), 1, out)
        self.assertEqual(reports[0]["from"], self.server.origin)
        frame = reports[0]["frame"]
        self.assertEqual(frame["own_bridge"], "undefined")
        self.assertIn("rejected", frame["parent_bridge"])
        self.assertIn("rejected", frame["top_invoke"])
        # A cross-origin window lists none of the page's own globals.
        self.assertIn(frame["top_keys"], ({"resolved": []}, {"rejected": frame["top_keys"].get("rejected")}))
        self.assertIn("rejected", frame["top_eval"])
        self.assertEqual(frame["nested_private"], "no answer")
        # The message channel lives in the bridge's own world: frames do not even see it.
        self.assertEqual(frame["channel"], "undefined")
        # Only the top page's own report and done reached the host.
        self.assertEqual(commands, ["report", "done"])
        self.assertNotIn("/never", " ".join(self.server.paths))
        clip = subprocess.run(
            ["xclip", "-o", "-selection", "clipboard"], env=self.desk.env, stdout=subprocess.PIPE, timeout=10
        ).stdout
        self.assertEqual(clip, b"before")

    def test_script_dialogs_and_printing_show_nothing(self):
        # From a framed page and from the page itself: every call comes back at once (a shown dialog
        # would hold it until answered), a confirm says no and a prompt hands back nothing.
        for name, entry in [
            ("framed page", f"frame_host.html?frame={self.server.origin}/dialogs.html"),
            ("the page itself", "dialogs.html"),
        ]:
            with self.subTest(name):
                reports, _, out = run_fixture(self.desk, entry, timeout=60)
                self.assertEqual(len(reports), 1, out)
                self.assertEqual(
                    reports[0]["frame"]["tries"],
                    {
                        "alert": {"returned": None},
                        "confirm": {"returned": False},
                        "prompt": {"returned": None},
                        "print": {"returned": None},
                    },
                )

    def fixture_window(self):
        return self.desk.wait_window("Shell fixture", visible=True, timeout=30)

    def test_the_window_stays_at_the_private_origin(self):
        # A click in a framed foreign page sends the whole window elsewhere; each attempt is turned
        # back and the page goes on with its bridge.
        cases = {
            "foreign page": (f"{self.server.origin}/foreign.html", False),
            # Blank documents commit before any answer could be refused: the window loads its page again.
            "blank page": ("about:blank", True),
        }
        for name, (target, reloads) in cases.items():
            with self.subTest(target=name):
                frame = f"{self.server.origin}/navigator.html?to={urllib.parse.quote(target, safe='')}"
                fixture = LiveFixture(self.desk, "stay.html?frame=" + urllib.parse.quote(frame, safe=""))
                try:
                    self.assertEqual(fixture.next_report(), {"phase": "ready"})
                    x, y, w, h = self.desk.client_geometry(self.fixture_window())
                    self.desk.click_at(x + w // 2, y + h // 2)
                    report = fixture.next_report(timeout=60)
                    self.assertEqual(report["phase"], "reloaded" if reloads else "after", report)
                    self.assertEqual(report["origin"], "kestrova://app")
                    self.assertEqual(report["bridge"], "Shell fixture")
                    self.assertEqual(fixture.proc.wait(timeout=30), 0)
                finally:
                    fixture.close()

    def test_a_framed_page_cannot_reload_the_application(self):
        # Without any gesture, a foreign frame (or its srcdoc child) points the top document at a
        # page of the private origin: nothing loads, and the page keeps its state and its bridge.
        target = "kestrova://app/stay.html?hijacked=1"
        for how in ("assign", "replace", "srcdoc"):
            with self.subTest(how=how):
                frame = f"{self.server.origin}/navigator.html?how={how}" f"&to={urllib.parse.quote(target, safe='')}"
                fixture = LiveFixture(self.desk, "stay.html?frame=" + urllib.parse.quote(frame, safe=""))
                try:
                    report = fixture.next_report(timeout=60)
                    if report == {"phase": "ready"}:
                        report = fixture.next_report(timeout=60)
                    self.assertEqual(report["phase"], "after", report)
                    self.assertEqual(report["loads"], 1, report)
                    self.assertFalse(report["href"].startswith(target), report)
                    self.assertEqual(report["bridge"], "Shell fixture")
                    self.assertEqual(fixture.proc.wait(timeout=30), 0)
                finally:
                    fixture.close()

    def popup_windows(self):
        """The override-redirect windows now mapped: menus and tooltips, which no window manager frames."""
        tree = self.desk.run(["xwininfo", "-root", "-children"], check=False)
        found = []
        for window in re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.M):
            info = self.desk.run(["xwininfo", "-id", window], check=False)
            if "Map State: IsViewable" in info and "Override Redirect State: yes" in info:
                found.append(window)
        return found

    def test_the_engines_menu_opens_only_in_editable_fields(self):
        # Outside an editable field the engine's menu (back, reload, inspect) would be a browser's,
        # not the program's; inside one it cuts, copies and pastes.
        fixture = LiveFixture(self.desk, "context_menu.html")
        try:
            self.assertEqual(fixture.next_report(), {"phase": "ready"})
            x, y, w, h = self.desk.client_geometry(self.fixture_window())
            before = set(self.popup_windows())
            for name, at, opens in (("text", 0.2, False), ("editable field", 0.75, True)):
                with self.subTest(where=name):
                    self.desk.run(
                        ["xdotool", "mousemove", str(x + w // 2), str(y + int(h * at)), "sleep", "0.3", "click", "3"]
                    )
                    if opens:
                        wait_for(lambda: set(self.popup_windows()) - before, timeout=15, what="the engine's menu")
                        self.desk.key("Escape")
                        wait_for(lambda: not set(self.popup_windows()) - before, timeout=15, what="the menu to close")
                    else:
                        time.sleep(2)
                        self.assertEqual(set(self.popup_windows()) - before, set())
        finally:
            fixture.close()

    def test_dropped_links_and_files_do_nothing(self):
        dropped = os.path.join(self.desk.root, "dropped.html")
        with open(dropped, "w") as f:
            f.write("<!doctype html><title>dropped</title>")
        for uri in (f"{self.server.origin}/foreign.html", "file://" + dropped):
            with self.subTest(uri=uri):
                self.server.state = "wait"
                fixture = LiveFixture(self.desk, f"stay.html?server={self.server.origin}", origin=self.server.origin)
                source = subprocess.Popen(
                    ["/usr/bin/python3", os.path.join(HERE, "drag_source.py"), uri],
                    env=self.desk.env,
                    stdout=subprocess.PIPE,
                    stderr=subprocess.DEVNULL,
                )
                try:
                    self.assertEqual(fixture.next_report(), {"phase": "ready"})
                    self.assertEqual(source.stdout.readline().strip(), b"ready")
                    sx, sy, sw, sh = self.desk.client_geometry(
                        self.desk.wait_window("drag source", visible=True, timeout=30)
                    )
                    tx, ty, tw, th = self.desk.client_geometry(self.fixture_window())
                    start, end = (sx + sw // 2, sy + sh // 2), (tx + tw // 2, ty + th // 2)
                    moves = []
                    for i in range(1, 11):
                        moves += [
                            "mousemove",
                            str(start[0] + (end[0] - start[0]) * i // 10),
                            str(start[1] + (end[1] - start[1]) * i // 10),
                            "sleep",
                            "0.1",
                        ]
                    self.desk.run(
                        [
                            "xdotool",
                            "mousemove",
                            str(start[0]),
                            str(start[1]),
                            "sleep",
                            "0.3",
                            "mousedown",
                            "1",
                            "sleep",
                            "0.3",
                            *moves,
                            "mousemove",
                            str(end[0] + 3),
                            str(end[1] + 3),
                            "sleep",
                            "0.5",
                            "mouseup",
                            "1",
                        ]
                    )
                    self.assertEqual(source.stdout.readline().strip(), b"end")
                    time.sleep(2)
                    self.server.state = "go"
                    report = fixture.next_report(timeout=60)
                    self.assertEqual(report["phase"], "after", report)
                    self.assertEqual(report["origin"], "kestrova://app")
                    self.assertEqual(report["seen"], [], "the page saw no drag and drop")
                    self.assertEqual(report["bridge"], "Shell fixture")
                finally:
                    source.terminate()
                    source.wait(timeout=10)
                    source.stdout.close()
                    fixture.close()
        self.server.state = "wait"

    def test_the_launch_key_stays_out_of_the_pages_reach(self):
        reports, commands, out = run_fixture(self.desk, "key_tricks.html")
        self.assertEqual(len(reports), 1, out)
        r = reports[0]
        self.assertTrue(r["caught_own_args"], "the tricks saw the page's own arguments")
        self.assertEqual(r["caught_long_hex"], [])
        self.assertFalse(r["caught_key_member"])
        self.assertEqual(r["page_channel"], "undefined")
        for trick, answer in r["calls"].items():
            self.assertEqual(answer, "Shell fixture", trick)

    def test_any_private_path_answers_a_document(self):
        # Paths and queries GLib's URI parser refuses still reach the page's own lookup, which
        # answers the entry document for anything it does not hold.
        for path in ("%zz", "page?x=%zz", "a%2/b%", "index.html?%"):
            with self.subTest(path=path):
                reports, _, out = run_fixture(self.desk, path)
                self.assertEqual(len(reports), 1, out)
                self.assertEqual(reports[0]["origin"], "kestrova://app")
                self.assertEqual(reports[0]["href"], "kestrova://app/" + path)

    def test_bad_input_is_refused_with_a_text(self):
        self.server.paths.clear()
        reports, commands, out = run_fixture(
            self.desk, f"bridge.html?server={self.server.origin}", origin=self.server.origin
        )
        self.assertEqual(len(reports), 1, out)
        r = reports[0]
        port = self.server.origin.rsplit(":", 1)[1]
        expected = {
            "unknown_command": "Command no_such_command not found",
            "refused_operation": "window|hide not allowed",
            "refused_read": "clipboard|read_text not allowed",
            "wrong_type": 'invalid args `width` for command `window|set_size`: invalid type: string "wide", '
            "expected a number",
            "missing_key": "invalid args `text` for command `clipboard|write_text`: command clipboard|write_text "
            "missing required key text",
            "name_not_text": "malformed message: the command name must be a non-empty string",
            "args_not_object": 'invalid args for command `app|name`: invalid type: string "text", '
            "expected an object",
            "huge_payload": "message too large",
            "huge_multibyte": "message too large",
            "http_userinfo": f"url not allowed on the configured scope: http://127.0.0.1:{port}@localhost:{port}"
            "/never-userinfo",
            "http_other_host": f"url not allowed on the configured scope: http://localhost:{port}/never-host",
            "http_other_scheme": f"url not allowed on the configured scope: https://127.0.0.1:{port}/never-scheme",
            "http_unparsable": "url not allowed on the configured scope: http://[127.0.0.1/never",
            "http_header_injection": "invalid value for header X-A",
            "opener_file": "Not allowed to open url file:///etc/passwd",
        }
        for name, text in expected.items():
            self.assertEqual(r[name], {"rejected": text, "type": "string"}, name)
        self.assertEqual(r["args_cyclic"]["type"], "string")
        # The page's own world has no message channel to post raw messages on.
        self.assertEqual(r["page_channel"], "undefined")
        for name in ("raw_without_key", "raw_object", "raw_number"):
            self.assertEqual(r[name]["type"], "object", name)  # a TypeError: nothing to post to
        # A call forged on the bridge's events that tries to add a member is refused whole.
        self.assertEqual(r["forged_call"], {"resolved": 'forged\n{"ok":false,"error":"malformed message"}'})
        self.assertEqual(r["http_allowed"], {"resolved": {"status": 200, "ok": True, "body": "GET /echo x-test=yes"}})
        self.assertEqual(r["http_post"]["resolved"]["body"], "POST /echo hello")
        self.assertEqual(r["still_working"], {"resolved": "Shell fixture"})
        self.assertEqual(r["near_limit"], {"resolved": "Shell fixture"})
        self.assertEqual(r["notification_permission"], {"resolved": "granted"})
        self.assertEqual(r["request_permission"], {"resolved": "granted"})
        self.assertEqual(r["heard"], [{"event": "ping", "payload": {"n": 1}}])
        self.assertEqual(r["dispatch_hidden"], 0)
        self.assertNotIn("probe", commands)
        self.assertEqual(sorted(self.server.paths), ["/echo", "/echo"])

    def test_new_windows_are_refused_and_links_go_to_the_default_handler(self):
        reports, _, out = run_fixture(self.desk, "links.html")
        self.assertEqual(reports[0]["popup"], None, out)
        opened = kvdesk.wait_for(lambda: self.desk.opened_urls(), timeout=15, what="the default handler")
        self.assertIn("https://example.org/blank", opened)
        self.assertNotIn("https://example.org/cancelled", opened)
        self.assertNotIn("https://example.org/popup", opened)

    def test_launch_at_login_entry(self):
        entry = os.path.join(self.desk.env["XDG_CONFIG_HOME"], "autostart", "io.kestrova.shelltest.desktop")
        reports, _, _ = run_fixture(self.desk, "autostart.html?step=enable")
        self.assertEqual(reports[0], {"before": False, "result": None, "after": True})
        with open(entry) as f:
            lines = f.read().splitlines()
        self.assertIn(f"Exec={os.path.realpath(HOST)} --autostart", lines)

        # The user switching the entry off in the desktop's settings reads as off.
        for switch in ("Hidden=true", "X-GNOME-Autostart-enabled=false"):
            with open(entry, "w") as f:
                f.write("\n".join(line for line in lines if not line.startswith("X-GNOME")) + "\n" + switch + "\n")
            reports, _, _ = run_fixture(self.desk, "autostart.html?step=read")
            self.assertEqual(reports[0], {"before": False, "after": False}, switch)

        reports, _, _ = run_fixture(self.desk, "autostart.html?step=enable")
        self.assertEqual(reports[0], {"before": False, "result": None, "after": True})
        reports, _, _ = run_fixture(self.desk, "autostart.html?step=disable")
        self.assertEqual(reports[0], {"before": True, "result": None, "after": False})
        self.assertFalse(os.path.exists(entry))
        reports, _, _ = run_fixture(self.desk, "autostart.html?step=disable")
        self.assertEqual(reports[0], {"before": False, "result": None, "after": False})

    def test_clipboard_writes_and_notifications(self):
        cases = {
            "text": {"UTF8_STRING": "plain ünïcode text".encode()},
            "html": {"text/html": b"<b>bold</b> link", "UTF8_STRING": b"bold link"},
            "html-only": {"text/html": b"<i>only</i>"},
        }
        for mode, expected in cases.items():
            with self.subTest(mode=mode):
                fixture = RunningFixture(self.desk, f"clipboard.html?mode={mode}")
                try:
                    self.assertEqual(fixture.report, {"write": None, "notified": None})
                    for target, content in expected.items():
                        self.assertEqual(clipboard(self.desk, target), content, target)
                    targets = clipboard(self.desk, "TARGETS").decode().split()
                    self.assertEqual("text/html" in targets, mode != "text")
                    # Without an alternative text, only HTML is offered.
                    self.assertEqual("UTF8_STRING" in targets, mode != "html-only")
                finally:
                    fixture.close()
        summaries = [(n["summary"], n["body"]) for n in self.desk.notifications()]
        self.assertIn(("Fixture title", "Fixture body"), summaries)
        self.assertIn(("Direct title", ""), summaries)

    def test_notification_bodies_reach_the_server_as_text(self):
        tag = uuid.uuid4().hex[:8]
        raw = f"Lin <b>x</b> <a href=\"http://evil.example/\">y</a> & 'q' {tag}"
        escaped = (
            f"Lin &lt;b&gt;x&lt;/b&gt; &lt;a href=&quot;http://evil.example/&quot;&gt;y&lt;/a&gt; "
            f"&amp; &apos;q&apos; {tag}"
        )

        def expected(body):
            # Summaries are plain text in the protocol and go as they are.
            return {
                f"Direct <b>t</b> & {tag}": body,
                f"Batch {tag}": body,
                f"Page {tag}": body,
                f"Plain {tag}": f"Nothing to escape {tag}",
            }

        # The desktop's daemon (dunst) reads bodies as markup: the booker's markup arrives as text.
        reports, _, out = run_fixture(self.desk, f"notify.html?tag={tag}")
        self.assertEqual(reports[0], {"notify": None, "batch": None, "plain": None}, out)
        shown = {n["summary"]: n["body"] for n in self.desk.notifications() if n["summary"].endswith(tag)}
        self.assertEqual(shown, expected(escaped))

        # Servers of either kind on a bus of their own: only a markup reader gets entities.
        cases = {"markup": (["body", "body-markup"], escaped), "plain text": (["body"], raw)}
        for name, (caps, body) in cases.items():
            with self.subTest(server=name):
                self.assertEqual(self.notify_through_fake_server(tag, caps), expected(body))

    def notify_through_fake_server(self, tag, caps):
        log = os.path.join(self.desk.root, f"fake-notifications-{uuid.uuid4().hex}.log")
        open(log, "w").close()
        bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            env=self.desk.env,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
        )
        server = None
        try:
            env = {**self.desk.env, "DBUS_SESSION_BUS_ADDRESS": bus.stdout.readline().decode().strip()}
            server = subprocess.Popen(
                ["/usr/bin/python3", os.path.join(HERE, "fake_notifications.py"), log, *caps],
                env=env,
                stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL,
            )
            self.assertEqual(server.stdout.readline().strip(), b"ready")
            reports, _, out = run_fixture(self.desk, f"notify.html?tag={tag}", env=env)
            self.assertEqual(reports[0], {"notify": None, "batch": None, "plain": None}, out)
            with open(log) as f:
                return {n["summary"]: n["body"] for n in map(json.loads, f)}
        finally:
            for proc in (server, bus):
                if proc:
                    proc.terminate()
                    proc.wait(timeout=10)
                    proc.stdout.close()

    def test_page_operations_answer(self):
        subprocess.run(["xdotool", "mousemove", "123", "45"], env=self.desk.env, check=True, timeout=10)
        reports, _, out = run_fixture(self.desk, "ops.html", timeout=120)
        self.assertEqual(len(reports), 1, out)
        r = reports[0]
        monitor = {
            "name": r["current_monitor"]["resolved"]["name"],
            "position": {"x": 0, "y": 0},
            "size": {"width": kvdesk.SCREEN_W, "height": kvdesk.SCREEN_H},
            "workArea": {
                "position": {"x": 0, "y": 0},
                "size": {"width": kvdesk.SCREEN_W, "height": kvdesk.SCREEN_H - kvdesk.TASKBAR},
            },
            "scaleFactor": 1,
        }
        point = lambda v: set(v) == {"x", "y"} and all(isinstance(n, int) for n in v.values())
        size = lambda v: set(v) == {"width", "height"} and all(isinstance(n, int) and n > 0 for n in v.values())
        # Each case: the value it resolves with, or a check of its shape.
        resolves = {
            "title": "Shell fixture",
            "theme": "light",
            "scale_factor": 1,
            "is_visible": True,
            "is_minimized": False,
            "is_maximized": False,
            "is_fullscreen": False,
            "is_decorated": True,
            "is_resizable": True,
            "is_maximizable": True,
            "is_minimizable": True,
            "is_closable": True,
            "is_enabled": True,
            "is_always_on_top": False,
            "current_monitor": monitor,
            "primary_monitor": monitor,
            "available_monitors": [monitor],
            "monitor_at_origin": monitor,
            "monitor_at_corner": monitor,
            "monitor_off_screen": None,
            "monitor_past_edge": None,
            "cursor_position": {"x": 123, "y": 45},
            "windows": ["main"],
            "activity_name": None,
            "scene_identifier": None,
            "webviews": ["main"],
            "webview_position": {"x": 0, "y": 0},
            "webview_size": r["page_size"],
            "inner_size": r["page_size"],
            "app_name": "Shell fixture",
            "shell_version": "1.0.0",
            "bundle_type": None,
            "multiple_windows": False,
            "app_listener": None,
            "app_unlisten": None,
            "permission_state": "granted",
            "batch": None,
            "show": None,
            "cancel": None,
            "pending": [],
            "active": [],
            "remove_active": None,
            "create_channel": None,
            "delete_channel": None,
            "channels": [],
            "action_types": None,
            "notification_listener": None,
            "notification_unlisten": None,
            "devtools_open": None,
            "devtools_close": None,
            "toggle_on": None,
            "toggle_off": None,
            "emit_main": None,
            "emit_other": None,
            "inner_position": point,
            "outer_position": point,
            "outer_size": size,
            "is_focused": lambda v: isinstance(v, bool),
        }
        for name, want in resolves.items():
            with self.subTest(name=name):
                self.assertIn("resolved", r[name], r[name])
                if callable(want):
                    self.assertTrue(want(r[name]["resolved"]), r[name])
                else:
                    self.assertEqual(r[name]["resolved"], want)
        outer, inner = r["outer_size"]["resolved"], r["inner_size"]["resolved"]
        self.assertGreaterEqual(outer["width"], inner["width"])
        self.assertGreater(outer["height"], inner["height"], "the frame's title bar is part of the outer size")
        self.assertTrue(r["maximized_after_toggle"])
        self.assertTrue(r["restored_after_toggle"])
        self.assertEqual(r["heard"], [{"event": "to-main", "payload": [1]}])

        rejects = {
            "monitor_bad_point": "invalid args `x` for command `window|monitor_from_point`: invalid type: "
            'string "left", expected a number',
            "batch_bad": "invalid args `title` for command `notification|batch`: command notification|batch "
            "missing required key title",
            "emit_no_target": "invalid args `target` for command `event|emit_to`: command event|emit_to missing "
            "required key target",
            "reveal_relative": "The pathname “relative/file.txt” is not an absolute path",
        }
        for op in (
            "window|hide",
            "window|close",
            "window|show",
            "window|set_focus",
            "window|minimize",
            "window|maximize",
            "window|set_title",
            "clipboard|read_text",
            "opener|open_path",
            "path|join",
            "image|new",
            "resources|close",
            "menu|new",
            "tray|new",
        ):
            rejects[op] = f"{op} not allowed"
        for name, text in rejects.items():
            self.assertEqual(r[name], {"rejected": text, "type": "string"}, name)
        # No file manager on the test's bus: the bus's own text comes back, without its error-name prefix.
        reveal = r["reveal_absolute"]
        self.assertEqual(reveal["type"], "string", reveal)
        self.assertIn("org.freedesktop.FileManager1", reveal["rejected"])
        self.assertFalse(reveal["rejected"].startswith("GDBus.Error"), reveal)

        summaries = [(n["summary"], n["body"]) for n in self.desk.notifications()]
        for shown in (("Batch one", ""), ("Batch two", "second"), ("Shown title", "Shown body")):
            self.assertIn(shown, summaries)

    def test_theme_follows_the_gtk_settings(self):
        dark_settings = os.path.join(self.desk.root, "dark-config")
        os.makedirs(os.path.join(dark_settings, "gtk-3.0"), exist_ok=True)
        with open(os.path.join(dark_settings, "gtk-3.0", "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-application-prefer-dark-theme=1\n")
        base = {k: v for k, v in self.desk.env.items() if k != "GTK_THEME"}
        cases = {
            "default": ({}, "light"),
            "prefers_dark": ({"XDG_CONFIG_HOME": dark_settings}, "dark"),
            "dark_variant": ({"GTK_THEME": "Adwaita:dark"}, "dark"),
            "dark_theme_name": ({"GTK_THEME": "Adwaita-dark"}, "dark"),
            "light_variant": ({"GTK_THEME": "Adwaita"}, "light"),
        }
        for name, (extra, want) in cases.items():
            with self.subTest(name=name):
                reports, _, out = run_fixture(self.desk, "ops.html?only=theme", env={**base, **extra})
                self.assertEqual(reports[0]["theme"], {"resolved": want}, out)


if __name__ == "__main__":
    unittest.main()
