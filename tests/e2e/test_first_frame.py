"""The first showing settles at once: from a plain start, every frame of the window on screen has
one geometry, inside the work area, and shows the laid-out page from the first repaint on, also
while both cores are busy.

The window manager's frame windows are watched through the root window's structure events (xev),
so every geometry the window takes after mapping is seen, not only the last one; the window's
pixels are read after every repaint (kestrova_paintwatch, XDamage), so a blank or half-laid-out
frame between mapping and the settled view is seen too.
"""

import json
import os
import re
import subprocess
import time
import unittest

import kvdesk
from kvdesk import Desktop, wait_for

MARGIN = 12
STARTS = 10
PAINTWATCH = os.path.join(kvdesk.BUILD, "bench", "kestrova_paintwatch")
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
        os.makedirs(kvdesk.ARTEFACTS, exist_ok=True)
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
                        paints = None
                        try:
                            time.sleep(0.3)  # xev has selected its events
                            # Every distinct frame on screen from mapping until the pixels stay the same for 1.5 s.
                            frames_at = os.path.join(kvdesk.ARTEFACTS, f"first-frame-{start}")
                            paints = subprocess.Popen([PAINTWATCH, "Kestrova", "60000", "1500", "frames", frames_at],
                                                      env=d.env, stdout=subprocess.PIPE, text=True)
                            self.assertEqual(paints.stdout.readline().strip(), "ready")
                            app = d.start_app(log_name=f"kestrova-{start}.log")
                            window = d.wait_window(visible=True, timeout=60)
                            frame = parent_of(d, window)
                            time.sleep(WATCH_AFTER_MAP)
                            events = events_of(log_path, frame)
                            client_size = d.client_geometry(window)[2:]
                            frames = json.loads(paints.stdout.readline())["frames"]
                        finally:
                            watch.terminate()
                            watch.wait(timeout=10)
                            if paints:
                                paints.kill()
                                paints.wait(timeout=10)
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
                        # One frame from the first repaint on, and not an empty one: no blank or
                        # half-laid-out view between mapping and the settled one.
                        self.assertEqual(len(frames), 1, f"distinct frames after mapping (in {frames_at}-*.ppm): {frames}")
                        self.assertTrue(frames[0][0], "the first frame after mapping is empty")
                        for _, name in frames:  # kept only when they show a fault
                            os.remove(f"{frames_at}-{name}.ppm")
            finally:
                for p in busy:
                    p.kill()
                    p.wait()


class CornerTest(unittest.TestCase):
    def test_every_fit_keeps_the_bottom_right_corner(self):
        email = "corner@example.com"
        with Desktop(name="corner", auto_consent=email) as d:
            app = d.start_app()
            window = d.wait_window(visible=True, timeout=60)
            ax, ay, aw, ah = d.workarea()
            corner = (ax + aw - MARGIN, ay + ah - MARGIN)
            d.sign_in_new_account()
            d.wait_text(f"Signed in as {email}")

            def settled(size):
                def check():
                    x, y, w, h = d.outer_geometry(window)
                    return d.client_geometry(window)[2:] == size and (x + w, y + h) == corner and (x, y, w, h)
                try:
                    x, y, _, _ = wait_for(check, timeout=20, what=f"client area {size} with the corner in place")
                except TimeoutError:
                    self.fail(f"client {d.client_geometry(window)}, outer {d.outer_geometry(window)}, "
                              f"corner wanted at {corner}")
                self.assertGreaterEqual(x, ax)
                self.assertGreaterEqual(y, ay)

            steps = [  # what to press, what shows, the client size it gets
                (None, f"Signed in as {email}", (460, 660)),
                ("Settings", "Start Kestrova when Windows starts", (640, 660)),
                ("‹ Back", f"Signed in as {email}", (460, 660)),
                ("Calendar", None, (1040, 700)),
                ("‹ Back", f"Signed in as {email}", (460, 660)),
                ("Settings", "Start Kestrova when Windows starts", (640, 660)),
                ("‹ Back", f"Signed in as {email}", (460, 660)),
                ("Run setup again", "Step 2 of 4", (900, 640)),
                ("Skip setup", f"Signed in as {email}", (460, 660)),
            ]
            any_role = {"Skip setup"}  # a link rather than a button
            for button, text, size in steps:
                with self.subTest(button=button, size=size):
                    if button in any_role:
                        d.click_ui(button, role=None, timeout=30)
                    elif button:
                        d.click_ui(button, prefix=button != "‹ Back", timeout=30)
                    if text:
                        d.wait_text(text)
                    settled(size)
            d.dbusmenu_click("Quit Kestrova")
            self.assertEqual(app.wait(timeout=15), 0)


if __name__ == "__main__":
    unittest.main()
