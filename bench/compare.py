"""Start-up and footprint of Kestrova side by side with the floor (a bare GTK + WebKitGTK window on
the same bundle, build/bench/kestrova_floor) and, where installed, Chromium in app mode on the same
built page. Alternating runs, each with a fresh HOME (cold) and with a reused one (warm), in one
private desktop session. Times come from the screen (build/bench/kestrova_paintwatch): to the
mapped window, to its first repaint with content, to the last repaint that changed its pixels
before they stay the same (settled). Prints medians with min and max, and the ratios to the floor;
asserts nothing. Kestrova runs with KESTROVA_TRACE_STARTUP set: its start-up phases are printed
beside the figures (median ms from launch, and the trace of the median warm start). With --load,
every core is kept busy during the start-up runs, as at a login.

    bench/compare.py [--runs N] [--idle SECONDS] [--load] [--no-chromium] [--variant NAME:VAR=VALUE,...]
"""

import argparse
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
import kvdesk
from kvdesk import Desktop, wait_for

BUILD = kvdesk.BUILD
WATCH = os.path.join(BUILD, "bench", "kestrova_paintwatch")
QUIET_MS = 1500


def tree(pid):
    """pid and every descendant."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo += [c for c, parent in parents.items() if parent == p]
    return out


def memory_kib(pid):
    """(PSS, RSS, USS) of the whole process tree."""
    pss = rss = uss = 0
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                v = {line.split(":")[0]: int(line.split()[1]) for line in f if line.split()[-1] == "kB"}
        except OSError:
            continue
        pss += v.get("Pss", 0)
        rss += v.get("Rss", 0)
        uss += v.get("Private_Clean", 0) + v.get("Private_Dirty", 0)
    return pss, rss, uss


def switches(pid):
    """{(process name, thread name): context switches} over the tree."""
    out = {}
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                pname = f.read().strip()
            for tid in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{tid}/status") as f:
                    v = {line.split(":")[0]: line.split(":", 1)[1].strip() for line in f}
                key = (f"{pname}[{p}]", "main" if int(tid) == p else v["Name"])
                out[key] = out.get(key, 0) + int(v["voluntary_ctxt_switches"]) + int(v["nonvoluntary_ctxt_switches"])
        except (OSError, KeyError, ValueError):
            pass
    return out


def fresh_env(d, home):
    env = dict(d.env)
    env.update(
        {
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        }
    )
    for k in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        os.makedirs(env[k], exist_ok=True)
    return env


class Program:
    def __init__(self, name, argv, title, extra_env=None, traced=False):
        self.name, self.argv, self.title, self.extra_env = name, argv, title, extra_env or {}
        self.traced = traced
        self.results = {"cold": [], "warm": []}
        self.idle = None

    def launch(self, d, env):
        watch = subprocess.Popen(
            [WATCH, self.title, "20000", str(QUIET_MS)], env=d.env, stdout=subprocess.PIPE, text=True
        )
        assert watch.stdout.readline().strip() == "ready"
        env = env | self.extra_env | ({"KESTROVA_TRACE_STARTUP": "1"} if self.traced else {})
        trace = tempfile.TemporaryFile(mode="w+") if self.traced else None
        t0 = time.monotonic() * 1000  # the trace's clock too (CLOCK_MONOTONIC)
        proc = subprocess.Popen(
            self.argv(env),
            env=env,
            stdout=subprocess.DEVNULL,
            stderr=trace or subprocess.DEVNULL,
            start_new_session=True,
        )
        times = json.loads(watch.stdout.readline())
        watch.wait(timeout=10)
        out = {k: (times[k] - t0 if times[k] >= 0 else None) for k in ("mapped", "content", "settled")} | {
            "geometries": times["geometries"]
        }
        if trace:
            trace.seek(0)
            out["trace"] = read_trace(trace.read(), t0)
            trace.close()
        return proc, out

    def stop(self, proc):
        pids = tree(proc.pid)
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        for p in pids[1:]:
            try:
                os.kill(p, 15)
            except OSError:
                pass
        wait_for(lambda: not any(os.path.exists(f"/proc/{p}") for p in pids), timeout=20, what="the processes to end")


def read_trace(text, t0):
    """[(phase, ms from launch)] of the program's start-up trace, in order; a phase that repeats
    (a page call) is numbered."""
    phases, seen = [], {}
    for line in text.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[0] == "kestrova-trace":
            seen[parts[2]] = seen.get(parts[2], 0) + 1
            name = parts[2] if seen[parts[2]] == 1 else f"{parts[2]} #{seen[parts[2]]}"
            phases.append((name, float(parts[1]) - t0))
    return phases


def print_trace(runs, title):
    traced = [r for r in runs if r.get("trace")]
    if not traced:
        return
    print(f"\n{title}: start-up phases, ms from launch, median over {len(traced)} runs")
    names = []
    for r in traced:
        for name, _ in r["trace"]:
            if name not in names:
                names.append(name)
    for name in names:
        values = [dict(r["trace"])[name] for r in traced if name in dict(r["trace"])]
        print(f"  {statistics.median(values):8.1f}  {name}")


def busy_cores():
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(os.cpu_count() or 2)]


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return None, "n/a"
    m = statistics.median(values)
    return m, f"{m:8.0f} ({min(values):.0f}..{max(values):.0f})"


def binary_facts(path):
    if not path or not os.path.exists(path):
        return "n/a"
    with tempfile.NamedTemporaryFile() as t:
        subprocess.run(["strip", "-o", t.name, path], check=True)
        size = os.path.getsize(t.name)
    libs = [
        line
        for line in subprocess.run(["ldd", path], capture_output=True, text=True).stdout.splitlines()
        if "=>" in line
    ]
    return f"{size / 1024:.0f} KiB stripped, {len(libs)} shared libraries"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--idle", type=float, default=30.0, help="seconds of idle wake-up counting")
    parser.add_argument(
        "--variant",
        action="append",
        default=[],
        metavar="NAME:VAR=VALUE[,VAR=VALUE]",
        help="also run Kestrova under this name with these environment variables set",
    )
    parser.add_argument("--no-chromium", action="store_true", help="leave Chromium out even where installed")
    parser.add_argument("--load", action="store_true", help="keep every core busy during the start-up runs")
    args = parser.parse_args()

    dist = os.path.join(BUILD, "page-dist")

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=dist, **kw)

        def log_message(self, *a):
            pass

    page = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
    threading.Thread(target=page.serve_forever, daemon=True).start()
    page_url = f"http://127.0.0.1:{page.server_address[1]}/index.html"

    programs = [
        Program("floor", lambda env: [os.path.join(BUILD, "bench", "kestrova_floor")], "Kestrova floor"),
        Program("kestrova", lambda env: [kvdesk.KESTROVA_BIN], "Kestrova", traced=True),
        # The floor with the engine painting on the CPU, as Kestrova's view does: the like-for-like
        # figure beside the engine's default.
        Program(
            "floor, CPU",
            lambda env: [os.path.join(BUILD, "bench", "kestrova_floor")],
            "Kestrova floor",
            {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"},
        ),
    ]
    for variant in args.variant:
        name, _, assignments = variant.partition(":")
        extra = dict(a.split("=", 1) for a in assignments.split(",") if "=" in a)
        programs.append(Program(name, lambda env: [kvdesk.KESTROVA_BIN], "Kestrova", extra))
    chromium = None if args.no_chromium else shutil.which("chromium")
    if chromium:
        programs.append(
            Program(
                "chromium --app",
                lambda env: [
                    chromium,
                    f"--app={page_url}",
                    f"--user-data-dir={env['HOME']}/chromium",
                    "--no-first-run",
                    "--no-default-browser-check",
                    "--disable-background-networking",
                    "--password-store=basic",
                    "--window-size=460,660",
                ]
                + (["--no-sandbox"] if os.getuid() == 0 else []),
                "Kestrova",
            )
        )

    with Desktop(service=True, name="bench") as d:
        homes = {p.name: tempfile.mkdtemp(prefix="kv-bench-warm-", dir=d.root) for p in programs}
        for p in programs:  # one run to make each warm HOME
            proc, _ = p.launch(d, fresh_env(d, homes[p.name]))
            p.stop(proc)
        load = busy_cores() if args.load else []
        for run in range(args.runs):
            for mode in ("cold", "warm"):
                for p in programs:
                    home = homes[p.name] if mode == "warm" else tempfile.mkdtemp(prefix="kv-bench-cold-", dir=d.root)
                    proc, times = p.launch(d, fresh_env(d, home))
                    times["memory"] = memory_kib(proc.pid)
                    p.results[mode].append(times)
                    p.stop(proc)
                    if mode == "cold":
                        shutil.rmtree(home, ignore_errors=True)
        for busy in load:
            busy.kill()
            busy.wait()
        for p in programs:  # idle wake-ups, warm, signed out, once the view has settled
            proc, _ = p.launch(d, fresh_env(d, homes[p.name]))
            time.sleep(2)
            before = switches(proc.pid)
            time.sleep(args.idle)
            after = switches(proc.pid)
            # Threads present at both readings (a thread that ended or began in between says nothing).
            p.idle = {k: (after[k] - before[k]) * 60 / args.idle for k in after if k in before}
            p.stop(proc)

    floor = programs[0]
    print(
        f"Start-up, {args.runs} alternating runs{', every core busy' if args.load else ''}; ms from launch; "
        "median (min..max); ratio to the floor"
    )
    for mode in ("cold", "warm"):
        for what in ("mapped", "content", "settled"):
            print(f"\n{mode} start, {what}:")
            base, _ = summary([r[what] for r in floor.results[mode]])
            for p in programs:
                m, text = summary([r[what] for r in p.results[mode]])
                ratio = f"{m / base:.2f}x" if m and base else ""
                print(f"  {p.name:16} {text}  {ratio}")
    for p in programs:
        for mode in ("cold", "warm"):
            print_trace(p.results[mode], f"{p.name}, {mode}")
    print("\nGeometries on screen from mapping to settled (median):")
    for p in programs:
        print(f"  {p.name:16} {statistics.median([r['geometries'] for r in p.results['warm'] + p.results['cold']])}")
    print("\nMemory of the whole process tree, warm, KiB: PSS, RSS, USS (median); PSS ratio to the floor")
    base = statistics.median([r["memory"][0] for r in floor.results["warm"]])
    for p in programs:
        mem = [statistics.median([r["memory"][i] for r in p.results["warm"]]) for i in range(3)]
        print(f"  {p.name:16} {mem[0]:8.0f} {mem[1]:8.0f} {mem[2]:8.0f}  {mem[0] / base:.2f}x")
    print(f"\nIdle wake-ups per minute (context switches over {args.idle:.0f} s, signed out), by thread:")
    for p in programs:
        total = sum(p.idle.values())
        main_rate = sum(
            v
            for (proc, thread), v in p.idle.items()
            if thread == "main" and proc.startswith(os.path.basename(p.argv({"HOME": "/"})[0])[:15])
        )
        print(f"  {p.name:16} whole tree {total:.1f}, main thread of the main process {main_rate:.1f}")
        for (proc, thread), v in sorted(p.idle.items(), key=lambda kv: -kv[1])[:6]:
            if v > 0:
                print(f"      {proc:28} {thread:20} {v:.1f}")
    print("\nBinaries:")
    print(f"  kestrova        {binary_facts(kvdesk.KESTROVA_BIN)}")
    print(f"  floor           {binary_facts(os.path.join(BUILD, 'bench', 'kestrova_floor'))}")
    page.shutdown()


if __name__ == "__main__":
    main()
