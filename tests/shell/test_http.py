"""The HTTP facility of the GTK shell against real servers: answers, limits, failures, and the
desktop's proxy settings as GIO reads them from the environment (a small recording proxy here).

Python 3 standard library only; runs the fixture host in a private desktop session.
"""

import gzip
import http.client
import http.server
import os
import socket
import threading
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
import kvdesk
from kvdesk import wait_for
from test_shell import run_fixture

# A name for the test service that only the recording proxy knows (it takes it for this machine),
# as a remote service behind a proxy; the program never looks it up itself.
NAMED_HOST = "kestrova-service.invalid"
PROXY_VARS = (
    "http_proxy",
    "https_proxy",
    "HTTP_PROXY",
    "HTTPS_PROXY",
    "all_proxy",
    "ALL_PROXY",
    "no_proxy",
    "NO_PROXY",
)
# Desktop markers that make GIO read a desktop's own proxy settings instead of the environment.
DESKTOP_VARS = ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION")


def serve(handler):
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Service:
    """The allowed origin: echoes requests, redirects, answers bodies of a given length."""

    def __init__(self):
        self.paths = []
        self.interim_streams_ended = 0
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _answer(self, status, body, extra=()):
                self.send_response(status)
                for name, value in extra:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                outer.paths.append(self.path)
                url = urllib.parse.urlsplit(self.path)
                if url.path == "/redirect":
                    return self._answer(302, b"moved", [("Location", "/echo")])
                query = urllib.parse.parse_qs(url.query)
                if url.path == "/big":
                    n = int(query["n"][0])
                    return self._answer(200, b"x" * n)
                if url.path == "/gzip-controls":
                    # Small on the wire, six times its decoded size once written as JSON.
                    body = gzip.compress(b"\x01" * int(query["n"][0]))
                    return self._answer(200, body, [("Content-Encoding", "gzip")])
                if url.path == "/interim":
                    return self._interim(int(query.get("n", ["-1"])[0]))
                if url.path == "/framed":
                    # A framed service page: asks for /echo with a token and tells its parent the answer.
                    page = (
                        b"<!doctype html><script>fetch('/echo', {headers: {Authorization: 'Bearer dev-token'}})"
                        b".then((r) => r.text()).then((t) => parent.postMessage({echo: t}, '*'),"
                        b" (e) => parent.postMessage({failed: String(e)}, '*'));</script>"
                    )
                    return self._answer(200, page, [("Content-Type", "text/html")])
                if url.path != "/echo":
                    return self._answer(404, b"no such page")
                h = self.headers
                self._answer(
                    200,
                    f"GET /echo x-test={h.get('X-Test')} auth={h.get('Authorization')} "
                    f"via={h.get('X-Test-Proxy')}".encode(),
                )

            def _interim(self, n):
                """n interim answers, then the answer; n < 0: interim answers until the client leaves."""
                sent = 0
                try:
                    while n < 0 or sent < n:
                        self.wfile.write(
                            b"HTTP/1.1 102 Processing\r\n\r\n" * 64 if n < 0 else b"HTTP/1.1 102 Processing\r\n\r\n"
                        )
                        sent += 1
                    self._answer(200, b"after interim answers")
                except OSError:
                    outer.interim_streams_ended += 1
                self.close_connection = True

            def do_POST(self):
                outer.paths.append(self.path)
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0)).decode()
                self._answer(
                    200,
                    f"POST {self.path} {self.headers.get('Content-Type')} {body} "
                    f"via={self.headers.get('X-Test-Proxy')}".encode(),
                )

        self.httpd = serve(Handler)
        port = self.httpd.server_address[1]
        self.origin = f"http://127.0.0.1:{port}"
        self.localhost_origin = f"http://localhost:{port}"
        # The same server under a name only the proxy knows, as a remote service behind a proxy.
        self.named_origin = f"http://{NAMED_HOST}:{port}"


class Proxy:
    """A forwarding HTTP proxy that records the requests it carries and marks them."""

    def __init__(self):
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _forward(self):
                outer.requests.append(f"{self.command} {self.path}")
                target = urllib.parse.urlsplit(self.path)
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else None
                headers = {
                    k: v
                    for k, v in self.headers.items()
                    if k.lower() not in ("proxy-connection", "connection", "keep-alive")
                }
                headers["X-Test-Proxy"] = "1"
                host = "127.0.0.1" if target.hostname == NAMED_HOST else target.hostname
                conn = http.client.HTTPConnection(host, target.port, timeout=30)
                path = target.path + (f"?{target.query}" if target.query else "")
                conn.request(self.command, path, body=body, headers=headers)
                answer = conn.getresponse()
                data = answer.read()
                self.send_response(answer.status)
                for k, v in answer.getheaders():
                    if k.lower() not in ("content-length", "connection", "transfer-encoding", "keep-alive"):
                        self.send_header(k, v)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
                conn.close()

            do_GET = _forward
            do_POST = _forward

        self.httpd = serve(Handler)
        self.origin = f"http://127.0.0.1:{self.httpd.server_address[1]}"


class HttpFacilityTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = kvdesk.Desktop(service=False, name="http").__enter__()
        cls.service = Service()
        cls.proxy = Proxy()

    @classmethod
    def tearDownClass(cls):
        for server in (cls.service, cls.proxy):
            server.httpd.shutdown()
            server.httpd.server_close()
        cls.desk.__exit__(None, None, None)

    def env(self, **proxy):
        env = {k: v for k, v in self.desk.env.items() if k not in PROXY_VARS + DESKTOP_VARS}
        # The proxy resolver GIO uses for settings from the environment (libproxy's, from
        # glib-networking); the program itself asks GIO's default resolver.
        env["GIO_USE_PROXY_RESOLVER"] = "libproxy"
        env.update(proxy)
        return env

    def fetch_all(self, origin, env):
        reports, _, out = run_fixture(self.desk, f"http.html?server={origin}", origin=origin, env=env, timeout=120)
        self.assertEqual(len(reports), 1, out)
        return reports[0]

    def test_answers_limits_and_proxy_settings(self):
        loopback, named = self.service.origin, self.service.named_origin
        cases = [
            # name, origin, environment, whether the proxy carries the requests
            ("direct", loopback, {}, False),
            ("proxy from the environment", named, {"http_proxy": self.proxy.origin}, True),
            (
                "proxy bypassed for the host",
                loopback,
                {"http_proxy": self.proxy.origin, "no_proxy": "127.0.0.1"},
                False,
            ),
            # This machine's own services never go through a proxy: it would see their tokens.
            ("loopback address never proxied", loopback, {"http_proxy": self.proxy.origin}, False),
            ("localhost never proxied", self.service.localhost_origin, {"http_proxy": self.proxy.origin}, False),
        ]
        for name, origin, proxy_env, through_proxy in cases:
            with self.subTest(name):
                self.service.paths.clear()
                self.proxy.requests.clear()
                r = self.fetch_all(origin, self.env(**proxy_env))
                carried = [line for line in self.proxy.requests if origin in line]
                via = "1" if through_proxy else "None"
                self.assertEqual(
                    r["get"], {"status": 200, "ok": True, "body": f"GET /echo x-test=yes auth=Bearer tok via={via}"}
                )
                self.assertEqual(
                    r["post"], {"status": 200, "ok": True, "body": f'POST /echo application/json {{"a":1}} via={via}'}
                )
                # Redirects come back as they are, never followed.
                self.assertEqual(r["redirect"], {"status": 302, "ok": False, "body": "moved"})
                self.assertEqual(r["not_found"], {"status": 404, "ok": False, "body": "no such page"})
                self.assertEqual(r["at_limit"], {"status": 200, "ok": True, "length": 32 * 1024 * 1024})
                self.assertEqual(r["over_limit"], {"rejected": "The answer was too large."})
                # A small compressed answer that would grow past the page's limit as JSON is refused;
                # one that stays under it arrives whole.
                self.assertEqual(r["grows_too_large"], {"rejected": "The answer was too large."})
                self.assertEqual(r["grows_within_limit"], {"status": 200, "ok": True, "length": 4 * 1024 * 1024})
                self.assertEqual(r["at_cap"], {"status": 200, "ok": True, "length": 1000})
                self.assertEqual(r["over_cap"], {"rejected": "The answer was too large."})
                self.assertEqual(r["gzip_over_cap"], {"rejected": "The answer was too large."})
                # A cap that is not a whole number from 1 to the program's limit is refused, never rounded.
                self.assertEqual(len(r["bad_caps"]), 7)
                for refused in r["bad_caps"]:
                    self.assertIn("invalid args `maxBytes` for command `http|fetch`", refused["rejected"])
                self.assertEqual(r["still_working"]["status"], 200)
                self.assertEqual(self.service.paths.count("/redirect"), 1)
                self.assertEqual(self.service.paths.count("/echo"), 3)  # get, post, still_working
                if through_proxy:
                    self.assertIn(f"GET {origin}/echo", carried)
                    self.assertIn(f"POST {origin}/echo", carried)
                    self.assertEqual(len(carried), len(self.service.paths))
                else:
                    self.assertEqual(carried, [])

    def test_framed_pages_reach_this_machine_without_a_proxy(self):
        # The engine's own requests (a framed page and what it fetches, with its token) follow the
        # host's rule: this machine's addresses never through a proxy; other hosts as configured.
        cases = [
            # name, origin, whether the proxy carries the requests
            ("loopback address", self.service.origin, False),
            ("localhost", self.service.localhost_origin, False),
            ("a host elsewhere", self.service.named_origin, True),
        ]
        for name, origin, through_proxy in cases:
            with self.subTest(name):
                self.proxy.requests.clear()
                reports, _, out = run_fixture(
                    self.desk,
                    f"frame_host.html?frame={origin}/framed",
                    env=self.env(http_proxy=self.proxy.origin),
                    timeout=120,
                )
                self.assertEqual(len(reports), 1, out)
                via = "1" if through_proxy else "None"
                self.assertEqual(
                    reports[0]["frame"], {"echo": f"GET /echo x-test=None auth=Bearer dev-token via={via}"}
                )
                carried = [line for line in self.proxy.requests if origin in line]
                if through_proxy:
                    self.assertIn(f"GET {origin}/framed", carried)
                else:
                    self.assertEqual(carried, [])

    def test_endless_interim_answers_end_as_a_timeout(self):
        # libsoup reads interim answers one after the other without returning to the main loop:
        # without a bound, the stream would freeze the program and its time limit with it.
        self.service.interim_streams_ended = 0
        reports, _, out = run_fixture(
            self.desk,
            f"interim.html?server={self.service.origin}",
            origin=self.service.origin,
            env=self.env(),
            timeout=120,
        )
        self.assertEqual(len(reports), 1, out)
        r = reports[0]
        self.assertEqual(r["interim"], {"rejected": "The server took too long to answer."})
        # Meanwhile the host went on with its other work.
        self.assertEqual(r["name"], "Shell fixture")
        self.assertEqual(r["echo"]["status"], 200)
        # A few interim answers are normal.
        self.assertEqual(r["few"], {"status": 200, "ok": True, "body": "after interim answers"})
        # The client left: the server's stream ended.
        wait_for(lambda: self.service.interim_streams_ended >= 1, timeout=30, what="the end of the interim stream")

    def test_failures_say_what_went_wrong(self):
        unreachable = f"http://127.0.0.1:{closed_port()}"
        cases = [
            ("nothing listens", unreachable, {}),
            ("the proxy is down", self.service.named_origin, {"http_proxy": f"http://127.0.0.1:{closed_port()}"}),
        ]
        for name, origin, proxy_env in cases:
            with self.subTest(name):
                r = self.fetch_all(origin, self.env(**proxy_env))
                self.assertEqual(
                    r["get"], {"rejected": "Couldn't connect to the server. " "Check your internet connection."}
                )
                self.assertEqual(r["still_working"], r["get"])


if __name__ == "__main__":
    unittest.main()
