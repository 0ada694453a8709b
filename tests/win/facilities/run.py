#!/usr/bin/env python3
"""Runs the Windows facility tests under Wine with what they talk to.

  run.py [--http] [--opener] [--clipboard-x] --filter 'Http.*' -- <runner words...> kv_win_facilities_test.exe

The runner words (tests/win/wine_run.sh with its options) give the Wine prefix and the X display.
This script adds private HOME/XDG folders under /tmp/winfacilities-* and, on request:
  --http         http_server.py on 127.0.0.1, its port passed as KV_TEST_HTTP_PORT
  --opener       a recording script as the desktop's default handler of http, https, mailto and
                 tel links (private mimeapps.list), its log passed as KV_TEST_OPENER_LOG
  --clipboard-x  after the tests, the clipboard written through the exe and read back on the X
                 side with xclip
It leaves nothing running.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def stop(proc):
    if proc and proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def setup_opener(root, env):
    log = os.path.join(root, "opened.log")
    script = os.path.join(root, "record-url")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf \'%%s\\n\' "$@" >> "%s"\n' % log)
    os.chmod(script, 0o755)
    apps = os.path.join(env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    schemes = ["http", "https", "mailto", "tel"]
    with open(os.path.join(apps, "kv-recorder.desktop"), "w") as f:
        f.write(
            "[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\nMimeType=%s\n"
            % (script, "".join("x-scheme-handler/%s;" % s for s in schemes))
        )
    with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n")
        for s in schemes:
            f.write("x-scheme-handler/%s=kv-recorder.desktop\n" % s)
    env["KV_TEST_OPENER_LOG"] = log
    env.pop("BROWSER", None)


def xclip(env, target=None, quiet=False):
    cmd = ["xclip", "-selection", "clipboard", "-o"]
    if target:
        cmd += ["-t", target]
    r = subprocess.run(cmd, env=env, capture_output=True, timeout=20)
    if r.returncode != 0 and not quiet:
        print("xclip %s: %s" % (target, r.stderr.decode(errors="replace").strip()))
    return r.stdout if r.returncode == 0 else None


def check_cf_html(data, fragment):
    """The offsets of an "HTML Format" payload point at the document and the fragment."""
    fields = dict(re.findall(rb"^(\w+):(\d{10})\r$", data, re.M))
    start_html, end_html = int(fields[b"StartHTML"]), int(fields[b"EndHTML"])
    start_frag, end_frag = int(fields[b"StartFragment"]), int(fields[b"EndFragment"])
    return (
        data.startswith(b"Version:0.9\r\n")
        and end_html == len(data.rstrip(b"\0"))
        and data[start_frag:end_frag] == fragment
        and data[start_html:end_html]
        == b"<html><body><!--StartFragment-->" + fragment + b"<!--EndFragment--></body></html>"
    )


def clipboard_x(run, root, env):
    """Writes through the exe, reads with xclip. Returns the number of failed cases."""
    text = "Grüße – 日本語 😀 https://example.com/book/a".encode()
    html = '<b>Grüße</b> – <a href="https://example.com/book/a">日本語 😀</a>'.encode()
    cases = [
        ("text", ["--write-clipboard-text", text], {None: text}, []),
        (
            "html_with_plain",
            ["--write-clipboard-html", html, text],
            {"text/html": html, None: text, "HTML Format": html},
            [],
        ),
        ("html_alone", ["--write-clipboard-html", html], {"text/html": html, "HTML Format": html}, ["UTF8_STRING"]),
        ("text_after_html", ["--write-clipboard-text", b"plain again"], {None: b"plain again"}, ["text/html"]),
    ]
    failed = 0
    for name, args, reads, absent in cases:
        argv = [args[0]]
        for i, content in enumerate(args[1:]):
            path = os.path.join(root, "clip-%s-%d" % (name, i))
            with open(path, "wb") as f:
                f.write(content)
            argv.append(wine_path(path))
        # The writer stays until its input closes, so the data is offered while xclip reads.
        tool = subprocess.Popen(
            run + argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE
        )
        problems = []
        line = tool.stdout.readline().decode(errors="replace").split()
        if not line or line[0] != "written":
            tool.stdin.close()
            tool.wait(timeout=60)
            problems.append(
                "write failed (exit %d): %s" % (tool.returncode, tool.stderr.read().decode(errors="replace"))
            )
        else:
            xenv = dict(env, DISPLAY=line[1] if len(line) > 1 else env.get("DISPLAY", ""))
            # Wine takes the X selection a moment after the write.
            wanted = ["text/html" if t == "text/html" else "UTF8_STRING" for t in reads if t in (None, "text/html")]
            for _ in range(100):
                offered = (xclip(xenv, "TARGETS", quiet=True) or b"").decode().split()
                if all(t in offered for t in wanted):
                    break
                time.sleep(0.1)
            for target, want in reads.items():
                got = xclip(xenv, target)
                if target == "HTML Format":
                    if got is None or not check_cf_html(got, want):
                        problems.append("HTML Format offsets wrong: %r" % got)
                elif got != want:
                    problems.append("%s: got %r, want %r" % (target or "text", got, want))
            targets = (xclip(xenv, "TARGETS") or b"").decode().split()
            for target in absent:
                if target in targets:
                    problems.append("%s offered but should not be" % target)
            tool.stdin.close()
            tool.wait(timeout=60)
        print(
            "[%s] clipboard_x.%s%s"
            % ("FAILED" if problems else "  OK  ", name, "".join("\n    " + p for p in problems)),
            flush=True,
        )
        failed += bool(problems)
    return failed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--filter", default="*")
    parser.add_argument("--http", action="store_true")
    parser.add_argument("--opener", action="store_true")
    parser.add_argument("--clipboard-x", action="store_true")
    parser.add_argument("run", nargs="+", help="runner words and the test executable")
    args = parser.parse_args()
    if args.clipboard_x and not shutil.which("xclip"):
        sys.exit("xclip is not installed")

    root = tempfile.mkdtemp(prefix="winfacilities-", dir="/tmp")
    env = dict(os.environ)
    for key, sub in (
        ("HOME", "home"),
        ("XDG_CONFIG_HOME", "config"),
        ("XDG_DATA_HOME", "data"),
        ("XDG_CACHE_HOME", "cache"),
    ):
        env[key] = os.path.join(root, sub)
        os.makedirs(env[key])
    server = None
    status = 1
    try:
        if args.http:
            port_file = os.path.join(root, "http-port")
            server = subprocess.Popen([sys.executable, os.path.join(HERE, "http_server.py"), port_file])
            for _ in range(200):
                if os.path.exists(port_file) or server.poll() is not None:
                    break
                time.sleep(0.1)
            with open(port_file) as f:
                env["KV_TEST_HTTP_PORT"] = f.read().strip()
        if args.opener:
            setup_opener(root, env)
        status = subprocess.run(
            args.run + ["--gtest_color=no", "--gtest_filter=" + args.filter], env=env, timeout=900
        ).returncode
        if args.clipboard_x and clipboard_x(args.run, root, env):
            status = status or 1
    finally:
        stop(server)
        shutil.rmtree(root, ignore_errors=True)
    sys.exit(status)


if __name__ == "__main__":
    main()
