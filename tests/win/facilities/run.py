#!/usr/bin/env python3
"""Runs the Windows facility tests under Wine, each run in a private world of its own.

  run.py --exe kv_win_facilities_test.exe --filter 'Http*' [--http] [--opener] [--clipboard-x]

Every run gets an Xvfb display from :111-:115, a fresh WINEPREFIX and HOME/XDG folders under
/tmp/winfacilities-*, and leaves nothing running. Options:
  --http         start http_server.py on 127.0.0.1 and pass its port as KV_TEST_HTTP_PORT
  --opener       make a recording script the desktop's default handler of http, https, mailto
                 and tel links (private mimeapps.list) and pass its log as KV_TEST_OPENER_LOG
  --clipboard-x  after the tests, write the clipboard through the exe and read it back on the
                 X side with xclip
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
DISPLAYS = range(111, 116)


def start_xvfb():
    for n in DISPLAYS:
        if os.path.exists("/tmp/.X%d-lock" % n):
            continue
        proc = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(50):
            if proc.poll() is not None:
                break
            if os.path.exists("/tmp/.X11-unix/X%d" % n):
                return proc, ":%d" % n
            time.sleep(0.1)
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    sys.exit("no free X display in :111-:115")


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
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\nMimeType=%s\n"
                % (script, "".join("x-scheme-handler/%s;" % s for s in schemes)))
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
    return (data.startswith(b"Version:0.9\r\n") and end_html == len(data.rstrip(b"\0"))
            and data[start_frag:end_frag] == fragment
            and data[start_html:end_html] == b"<html><body><!--StartFragment-->" + fragment
            + b"<!--EndFragment--></body></html>")


def clipboard_x(exe, root, env):
    """Writes through the exe, reads with xclip. Returns the number of failed cases."""
    text = "Grüße – 日本語 😀 https://example.com/book/a".encode()
    html = '<b>Grüße</b> – <a href="https://example.com/book/a">日本語 😀</a>'.encode()
    cases = [
        ("text", ["--write-clipboard-text", text], {None: text}, []),
        ("html_with_plain", ["--write-clipboard-html", html, text],
         {"text/html": html, None: text, "HTML Format": html}, []),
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
        tool = subprocess.Popen(["wine", exe] + argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        problems = []
        line = tool.stdout.readline()
        if line.strip() != b"written":
            tool.stdin.close()
            tool.wait(timeout=60)
            problems.append("write failed (exit %d): %s" % (tool.returncode, tool.stderr.read().decode(errors="replace")))
        # Wine takes the X selection a moment after the write.
        wanted = ["text/html" if t == "text/html" else "UTF8_STRING" for t in reads if t in (None, "text/html")]
        for _ in range(100):
            offered = (xclip(env, "TARGETS", quiet=True) or b"").decode().split()
            if all(t in offered for t in wanted):
                break
            time.sleep(0.1)
        for target, want in reads.items():
            got = xclip(env, target)
            if target == "HTML Format":
                if got is None or not check_cf_html(got, want):
                    problems.append("HTML Format offsets wrong: %r" % got)
            elif got != want:
                problems.append("%s: got %r, want %r" % (target or "text", got, want))
        targets = (xclip(env, "TARGETS") or b"").decode().split()
        for target in absent:
            if target in targets:
                problems.append("%s offered but should not be" % target)
        if tool.poll() is None:
            tool.stdin.close()
            tool.wait(timeout=60)
        print("[%s] clipboard_x.%s%s" % ("FAILED" if problems else "  OK  ", name,
                                         "".join("\n    " + p for p in problems)))
        failed += bool(problems)
    return failed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--filter", default="*")
    parser.add_argument("--http", action="store_true")
    parser.add_argument("--opener", action="store_true")
    parser.add_argument("--clipboard-x", action="store_true")
    args = parser.parse_args()
    for tool in ["wine", "Xvfb"] + (["xclip"] if args.clipboard_x else []):
        if not shutil.which(tool):
            sys.exit("%s is not installed" % tool)

    root = tempfile.mkdtemp(prefix="winfacilities-", dir="/tmp")
    env = dict(os.environ)
    env.update({
        "WINEPREFIX": os.path.join(root, "prefix"),
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
        "HOME": os.path.join(root, "home"),
        "XDG_CONFIG_HOME": os.path.join(root, "config"),
        "XDG_DATA_HOME": os.path.join(root, "data"),
        "XDG_CACHE_HOME": os.path.join(root, "cache"),
    })
    for key in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        os.makedirs(env[key], exist_ok=True)
    xvfb = server = None
    status = 1
    try:
        xvfb, env["DISPLAY"] = start_xvfb()
        subprocess.run(["wineboot", "-i"], env=env, capture_output=True, timeout=300, check=True)
        if args.http:
            port_file = os.path.join(root, "http-port")
            server = subprocess.Popen([sys.executable, os.path.join(HERE, "http_server.py"), port_file])
            for _ in range(100):
                if os.path.exists(port_file):
                    break
                time.sleep(0.1)
            with open(port_file) as f:
                env["KV_TEST_HTTP_PORT"] = f.read().strip()
        if args.opener:
            setup_opener(root, env)
        exe = os.path.abspath(args.exe)
        status = subprocess.run(["wine", exe, "--gtest_filter=" + args.filter], env=env, timeout=900).returncode
        if args.clipboard_x and clipboard_x(exe, root, env):
            status = status or 1
    finally:
        if "WINEPREFIX" in env and os.path.isdir(env["WINEPREFIX"]):
            subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)
        stop(server)
        stop(xvfb)
        shutil.rmtree(root, ignore_errors=True)
    sys.exit(status)


if __name__ == "__main__":
    main()
