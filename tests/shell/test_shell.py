"""Integration tests of the GTK shell: private origin, storage, bridge isolation and bad input.

Runs the fixture host (a small program on the shell with pages of its own) in a private desktop
session from the end-to-end harness. Python 3 standard library only.
"""

import http.server
import json
import os
import subprocess
import sys
import threading
import unittest
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import kvdesk  # noqa: E402

HOST = os.environ.get("KV_SHELL_FIXTURE_HOST", os.path.join(HERE, "..", "..", "build", "tests", "shell",
                                                             "shell_fixture_host"))
FIXTURES = os.environ.get("KV_SHELL_FIXTURES", os.path.join(HERE, "fixtures"))


class Server:
    """A tiny HTTP server on 127.0.0.1 that records every request it gets."""

    def __init__(self):
        self.paths = []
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
                if self.path == "/attack.html":
                    with open(os.path.join(HERE, "attack.html")) as f:
                        return self._answer(f.read(), "text/html")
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


def run_fixture(desk, entry, origin=None, timeout=60):
    """Runs the fixture host until the page says it is done; returns (reports, commands, output)."""
    argv = [HOST, FIXTURES, entry] + ([origin] if origin else [])
    proc = subprocess.run(argv, env=desk.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout)
    out = proc.stdout.decode(errors="replace")
    if proc.returncode != 0:
        raise AssertionError(f"fixture host ended with {proc.returncode}: {out}\n{proc.stderr.decode()[-3000:]}")
    reports = [json.loads(line[len("REPORT "):]) for line in out.splitlines() if line.startswith("REPORT ")]
    commands = [line[len("COMMAND "):] for line in out.splitlines() if line.startswith("COMMAND ")]
    return reports, commands, out


class RunningFixture:
    """A fixture host left running after its first report, for checks against the live process."""

    def __init__(self, desk, entry):
        self.proc = subprocess.Popen([HOST, FIXTURES, entry], env=desk.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.report = None
        for raw in self.proc.stdout:
            line = raw.decode(errors="replace").strip()
            if line.startswith("REPORT "):
                self.report = json.loads(line[len("REPORT "):])
                break

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=20)
        self.proc.stdout.close()


def clipboard(desk, target):
    return subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target], env=desk.env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10).stdout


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
        # The message channel itself may be visible to frames; every attempt is turned away at the gate.
        if frame["channel"] != "undefined":
            for attempt in ("no_key", "guessed_key", "facility", "object"):
                self.assertEqual(json.loads(frame[attempt]["resolved"]), {"ok": False, "error": "message refused"},
                                 attempt)
            self.assertEqual(json.loads(frame["garbage"]["resolved"]), {"ok": False, "error": "malformed message"})
        # Only the top page's own report and done reached the host.
        self.assertEqual(commands, ["report", "done"])
        self.assertNotIn("/never", " ".join(self.server.paths))
        clip = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.desk.env,
                              stdout=subprocess.PIPE, timeout=10).stdout
        self.assertEqual(clip, b"before")

    def test_bad_input_is_refused_with_a_text(self):
        self.server.paths.clear()
        reports, commands, out = run_fixture(self.desk, f"bridge.html?server={self.server.origin}",
                                             origin=self.server.origin)
        self.assertEqual(len(reports), 1, out)
        r = reports[0]
        port = self.server.origin.rsplit(":", 1)[1]
        expected = {
            "unknown_command": "Command no_such_command not found",
            "refused_operation": "window|hide not allowed",
            "refused_read": "clipboard|read_text not allowed",
            "wrong_type": "invalid args `width` for command `window|set_size`: invalid type: string \"wide\", "
                          "expected a number",
            "missing_key": "invalid args `text` for command `clipboard|write_text`: command clipboard|write_text "
                           "missing required key text",
            "name_not_text": "malformed message: the command name must be a non-empty string",
            "args_not_object": "invalid args for command `app|name`: invalid type: string \"text\", "
                               "expected an object",
            "huge_payload": "message too large",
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
        # Raw messages without the key never get past the gate.
        for name in ("raw_without_key", "raw_object", "raw_number"):
            self.assertEqual(json.loads(r[name]["resolved"]), {"ok": False, "error": "message refused"}, name)
        self.assertEqual(r["http_allowed"], {"resolved": {"status": 200, "ok": True, "body": "GET /echo x-test=yes"}})
        self.assertEqual(r["http_post"]["resolved"]["body"], "POST /echo hello")
        self.assertEqual(r["still_working"], {"resolved": "Shell fixture"})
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


if __name__ == "__main__":
    unittest.main()
