"""Kestrova hidden in the tray for a while, as a user leaves it: the real program signed in to the
local service, its window closed to the tray, one booking made each minute. Every minute it prints
the whole tree's PSS by kind of process, and at the end the slope of the total after the first
ten minutes, wake-ups (context switches) and CPU seconds per hour, whether every booking was
announced once, and then what a tray click shows: the time to the window's mapping and first
content, and every distinct frame it painted on the way (one means no reload, no blank).
Numbers only; nothing here passes or fails. Needs a built tree (build/).

    bench/soak.py [--minutes N] [--settle-minutes M]
"""

import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, HERE)

from compare import WATCH, tree
from kvdesk import Desktop, wait_for

EMAIL = "soak@example.com"
QUIET_MS = 1500


def kind_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            program = os.path.basename(f.read().split(b"\0", 1)[0].decode(errors="replace"))
    except OSError:
        return None
    if program in ("kestrova", "WebKitWebProcess", "WebKitNetworkProcess"):
        return program
    return "other"  # the sandbox's bwrap and xdg-dbus-proxy


def sample(root_pid):
    """{kind: PSS KiB} of the whole tree now, and {pid: (CPU seconds, context switches)}."""
    pss, counters = {}, {}
    ticks = os.sysconf("SC_CLK_TCK")
    for p in tree(root_pid):
        kind = kind_of(p)
        if kind is None:
            continue
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss[kind] = pss.get(kind, 0) + int(line.split()[1])
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            cpu = (int(fields[11]) + int(fields[12])) / ticks
            switches = 0
            for tid in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{tid}/status") as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                            switches += int(line.split()[1])
            counters[p] = (cpu, switches)
        except (OSError, ValueError, IndexError):
            continue
    return pss, counters


def used(before, after):
    """CPU seconds and context switches between two samples; a process that started meanwhile
    counts from zero, one that ended counts up to the earlier sample only."""
    cpu = switches = 0
    for pid, (c, s) in after.items():
        c0, s0 = before.get(pid, (0, 0))
        cpu += c - c0
        switches += s - s0
    return cpu, switches


def slope_mib_per_hour(points):
    """Least-squares slope of (minute, KiB) points, in MiB per hour."""
    if len(points) < 2:
        return None
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    den = sum((x - mx) ** 2 for x, _ in points)
    return None if den == 0 else sum((x - mx) * (y - my) for x, y in points) / den * 60 / 1024


def mib(kib):
    return f"{kib / 1024:6.1f}"


def open_from_tray(d, window_title="Kestrova"):
    """A tray click on the hidden program: times from the click and the distinct frames painted."""
    watch = subprocess.Popen(
        [WATCH, window_title, "20000", str(QUIET_MS), "frames"], env=d.env, stdout=subprocess.PIPE, text=True
    )
    assert watch.stdout.readline().strip() == "ready"
    t0 = time.monotonic() * 1000
    d.sni_activate()
    seen = json.loads(watch.stdout.readline())
    watch.wait(timeout=10)
    return {k: (seen[k] - t0 if seen.get(k, -1) >= 0 else None) for k in ("mapped", "content", "settled")} | {
        "frames": len(seen.get("frames", []))
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--minutes", type=int, default=60, help="how long the window stays hidden")
    parser.add_argument("--settle-minutes", type=int, default=10, help="left out of the slope")
    args = parser.parse_args()

    with Desktop(name="soak", auto_consent=EMAIL) as d:
        app = d.start_app()
        window = d.wait_window(visible=True, timeout=30)
        d.sign_in_new_account()
        d.wait_text(f"Signed in as {EMAIL}")
        d.request_close(window)
        wait_for(lambda: not d.is_mapped(window), what="the window to hide")
        root = app.proc.pid

        print(f"hidden for {args.minutes} min, one booking a minute; PSS in MiB")
        print("minute  total  kestrova  web  network  other")
        totals, first = [], None
        made = []
        start = time.monotonic()
        for minute in range(args.minutes + 1):
            wait = start + minute * 60 - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            pss, counters = sample(root)
            if first is None:
                first = (time.monotonic(), counters)
            total = sum(pss.values())
            totals.append((minute, total))
            print(
                f"{minute:6d} {mib(total)} {mib(pss.get('kestrova', 0))} {mib(pss.get('WebKitWebProcess', 0))} "
                f"{mib(pss.get('WebKitNetworkProcess', 0))} {mib(pss.get('other', 0))}",
                flush=True,
            )
            if minute < args.minutes:
                name = f"Soak {minute}"
                d.service_json("/dev/bookings", "POST", {"email": EMAIL, "eventTypeName": name, "inviteeName": "Ann"})
                made.append(name)
        hours = (time.monotonic() - first[0]) / 3600
        cpu, switches = used(first[1], sample(root)[1])
        settled = [p for p in totals if p[0] >= args.settle_minutes]
        slope = slope_mib_per_hour(settled)
        print(
            f"slope after minute {args.settle_minutes}: "
            f"{'n/a' if slope is None else f'{slope:+.1f}'} MiB/h over {len(settled)} samples"
        )
        print(f"CPU: {cpu / hours:.1f} s/h; wake-ups: {switches / hours:.0f} /h")

        # The last booking is announced at the next poll.
        time.sleep(65)
        summaries = [n["summary"] for n in d.notifications()]
        announced = [name for name in made if summaries.count(f"New booking: {name}") == 1]
        print(f"bookings announced once: {len(announced)} of {len(made)}")

        shown = open_from_tray(d)
        print(
            f"tray click to window: mapped {shown['mapped']:.0f} ms, first content "
            f"{shown['content'] if shown['content'] is None else round(shown['content'])} ms, "
            f"settled {shown['settled'] if shown['settled'] is None else round(shown['settled'])} ms, "
            f"{shown['frames']} distinct frame(s)"
        )
        print(f"PSS after showing: {mib(sum(sample(root)[0].values()))} MiB")
        d.dbusmenu_click("Quit Kestrova")
        app.wait(timeout=15)


if __name__ == "__main__":
    main()
