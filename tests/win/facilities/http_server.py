"""Loopback HTTP server for the WinHTTP tests.

/echo...           answers 200 with JSON: method, path (with query), headers as sent, body
/status/<n>        answers status n with body "status <n>"; 3xx carry Location: /echo/followed
/bytes/<n>         n bytes "x" with Content-Length
/chunked/<n>       n bytes "x", chunked, no Content-Length
/gzip              "compressed hello", gzip-encoded when the client asks for it
/slow              drips one byte every 300 ms for up to 10 s, then logs "/slow:finished",
                   or "/slow:client-left" when the client went away first
/interim           "102 Processing" interim answers until the client leaves (for up to 30 s), then
                   logs "/interim:client-left" (or "/interim:finished")
/log               JSON list of every request path seen so far (this one excluded)

Usage: http_server.py <port file>; listens on 127.0.0.1 at a free port and writes the port to
the file. Ends by itself after ten minutes.
"""

import gzip
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SEEN = []
SEEN_LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _handle(self):
        if self.path != "/log":
            with SEEN_LOCK:
                SEEN.append(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = self._read_chunked()
        path = self.path
        if path.startswith("/echo"):
            return self._send(
                200,
                json.dumps(
                    {
                        "method": self.command,
                        "path": path,
                        "headers": [[k, v] for k, v in self.headers.raw_items()],
                        "body_hex": body.hex(),
                    }
                ).encode(),
                "application/json",
            )
        if path == "/log":
            with SEEN_LOCK:
                return self._send(200, json.dumps(SEEN).encode(), "application/json")
        if path.startswith("/status/"):
            status = int(path.split("/")[2])
            extra = {"Location": "/echo/followed"} if 300 <= status < 400 else {}
            payload = b"" if status in (204, 304) else ("status %d" % status).encode()
            return self._send(status, payload, "text/plain", extra)
        if path.startswith("/bytes/"):
            return self._send(200, b"x" * int(path.split("/")[2]), "application/octet-stream")
        if path.startswith("/chunked/"):
            return self._send_chunked(int(path.split("/")[2]))
        if path == "/gzip":
            plain = b"compressed hello"
            if "gzip" in self.headers.get("Accept-Encoding", ""):
                return self._send(200, gzip.compress(plain), "text/plain", {"Content-Encoding": "gzip"})
            return self._send(200, plain, "text/plain")
        if path == "/slow":
            return self._drip()
        if path == "/interim":
            return self._interim()
        return self._send(404, b"not found", "text/plain")

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = _handle

    def do_HEAD(self):
        with SEEN_LOCK:
            SEEN.append(self.path)
        self.send_response(200)
        self.send_header("Content-Length", "5")
        self.end_headers()

    def _read_chunked(self):
        out = b""
        while True:
            size = int(self.rfile.readline().strip(), 16)
            if size == 0:
                self.rfile.readline()
                return out
            out += self.rfile.read(size)
            self.rfile.readline()

    def _send(self, status, payload, content_type, extra=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if payload:
            self.wfile.write(payload)

    def _send_chunked(self, n):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        block = b"x" * 65536
        left = n
        while left > 0:
            piece = block[: min(left, len(block))]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            left -= len(piece)
        self.wfile.write(b"0\r\n\r\n")

    def _drip(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", "100")
        self.end_headers()
        outcome = "/slow:finished"
        try:
            for _ in range(34):
                self.wfile.write(b".")
                self.wfile.flush()
                time.sleep(0.3)
        except OSError:
            outcome = "/slow:client-left"
        with SEEN_LOCK:
            SEEN.append(outcome)
        self.close_connection = True

    def _interim(self):
        outcome = "/interim:finished"
        end = time.monotonic() + 30
        try:
            while time.monotonic() < end:
                self.wfile.write(b"HTTP/1.1 102 Processing\r\n\r\n" * 64)
        except OSError:
            outcome = "/interim:client-left"
        with SEEN_LOCK:
            SEEN.append(outcome)
        self.close_connection = True


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    with open(sys.argv[1] + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    import os

    os.rename(sys.argv[1] + ".tmp", sys.argv[1])
    threading.Timer(600, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
