"""Start-up benchmark: time from launch to a mapped window, and resident memory after the page has
settled, over a few runs in a private desktop session. Prints numbers; asserts nothing."""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from kvdesk import Desktop  # noqa: E402


def rss_kib(pid):
    total = 0
    for p in [pid] + children(pid):
        try:
            with open(f"/proc/{p}/status") as f:
                total += next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
        except (OSError, StopIteration):
            pass
    return total


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
                        found += children(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    return found


def main(runs=5):
    times, memory = [], []
    with Desktop(service=True) as d:
        for _ in range(runs):
            start = time.monotonic()
            app = d.start_app()
            d.wait_window(visible=True, timeout=30)
            times.append(time.monotonic() - start)
            time.sleep(3)
            memory.append(rss_kib(app.pid))
            d.dbusmenu_click("Quit Kestrova")
            app.wait(timeout=10)
    print(f"launch to mapped window: median {statistics.median(times) * 1000:.0f} ms "
          f"(min {min(times) * 1000:.0f}, max {max(times) * 1000:.0f}) over {runs} runs")
    print(f"resident memory with web processes after 3 s: median {statistics.median(memory) / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
