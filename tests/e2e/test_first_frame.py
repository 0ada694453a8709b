"""The first showing settles at once: from a plain start, every frame of the window on screen has
one geometry, inside the work area, also while both cores are busy.

The window manager's frame windows are watched through the root window's structure events (xev),
so every geometry the window takes after mapping is seen, not only the last one.
"""

import os
import re
import subprocess
import time
import unittest

import kvdesk
from kvdesk import Desktop, wait_for

MARGIN = 12
STARTS = 10
WATCH_AFTER_MAP = 2.0  # seconds of watching once the window is on screen

EVENT = re.compile(r"^(ConfigureNotify|MapNotify|UnmapNotify) event.*?\n\s+event 0x[0-9a-f]+, window (0x[0-9a-f]+)"
                   r"(?:, \((-?\d+),(-?\d+)\), width (\d+), height (\d+))?", re.M)


def events_of(log_path, window):
    """[(kind, (x, y, w, h) or None)] of one top-level window, in order."""
    with open(log_path, errors="replace") as f:
        text = f.read()
    out = []
    for m in EVENT.finditer(text):
        if int(m.group(2), 16) != window:
            continue
        geometry = tuple(int(v) for v in m.group(3, 4, 5, 6)) if m.group(3) is not None else None
        out.append((m.group(1), geometry))
    return out


def parent_of(d, window):
    out = d.run(["xwininfo", "-tree", "-id", str(window)])
    return int(re.search(r"Parent window id: (0x[0-9a-f]+)", out).group(1), 16)


class FirstFrameTest(unittest.TestCase):
    def test_plain_starts_show_one_geometry_inside_the_work_area(self):
        with Desktop(service=False, name="first-frame") as d:
            ax, ay, aw, ah = d.workarea()
            busy = [subprocess.Popen(["/usr/bin/python3", "-c", "while True: pass"]) for _ in range(os.cpu_count() or 2)]
            try:
                for start in range(STARTS):
                    with self.subTest(start=start):
                        log_path = os.path.join(d.root, f"xev-{start}.log")
                        with open(log_path, "wb") as log:
                            # Line-buffered: what xev has seen is in the file when we read it.
                            watch = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"],
                                                     env=d.env, stdout=log, stderr=subprocess.DEVNULL)
                        try:
                            time.sleep(0.3)  # xev has selected its events
                            app = d.start_app(log_name=f"kestrova-{start}.log")
                            window = d.wait_window(visible=True, timeout=60)
                            frame = parent_of(d, window)
                            time.sleep(WATCH_AFTER_MAP)
                            events = events_of(log_path, frame)
                            client_size = d.client_geometry(window)[2:]
                        finally:
                            watch.terminate()
                            watch.wait(timeout=10)
                        app.proc.terminate()
                        app.proc.wait(timeout=20)
                        maps = [i for i, (kind, _) in enumerate(events) if kind == "MapNotify"]
                        self.assertTrue(maps, f"no map of the frame seen: {events}")
                        before = [g for kind, g in events[:maps[0]] if kind == "ConfigureNotify"]
                        after = [g for kind, g in events[maps[0]:] if kind == "ConfigureNotify"]
                        shown = set(after) | ({before[-1]} if before else set())
                        self.assertEqual(len(shown), 1, f"geometries after mapping: {events}")
                        x, y, w, h = shown.pop()
                        # Inside the work area, its bottom-right corner 12 pixels in from the edges.
                        self.assertGreaterEqual(x, ax)
                        self.assertGreaterEqual(y, ay)
                        self.assertEqual((x + w, y + h), (ax + aw - MARGIN, ay + ah - MARGIN), events)
                        # The signed-out page's first view, the setup wizard, fitted before mapping.
                        self.assertEqual(client_size, (900, 640))
            finally:
                for p in busy:
                    p.kill()
                    p.wait()


if __name__ == "__main__":
    unittest.main()
