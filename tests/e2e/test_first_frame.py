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

EVENT = re.compile(
    r"^(ConfigureNotify|MapNotify|UnmapNotify) event.*?\n\s+event 0x[0-9a-f]+, window (0x[0-9a-f]+)"
    r"(?:, \((-?\d+),(-?\d+)\), width (\d+), height (\d+))?",
    re.M,
)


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


def geometries_from_mapping(events):
    """The geometries a frame had on screen: the last one before its first map, then every one after."""
    maps = [i for i, (kind, _) in enumerate(events) if kind == "MapNotify"]
    if not maps:
        return None
    before = [g for kind, g in events[: maps[0]] if kind == "ConfigureNotify"]
    after = [g for kind, g in events[maps[0] :] if kind == "ConfigureNotify"]
    return set(after) | ({before[-1]} if before else set())


def bus_owner_pid(d, name):
    out = d.gdbus(
        "--dest",
        "org.freedesktop.DBus",
        "--object-path",
        "/org/freedesktop/DBus",
        "--method",
        "org.freedesktop.DBus.GetConnectionUnixProcessID",
        name,
        check=False,
    )
    m = re.search(r"uint32 (\d+)", out)
    return int(m.group(1)) if m else None


def busy_cores():
    return [subprocess.Popen(["/usr/bin/python3", "-c", "while True: pass"]) for _ in range(os.cpu_count() or 2)]


class RootWatch:
    """xev on the root window's substructure: every map and geometry of every top-level frame."""

    def __init__(self, d, name):
        self.log_path = os.path.join(d.root, f"xev-{name}.log")
        with open(self.log_path, "wb") as log:
            # Line-buffered: what xev has seen is in the file when we read it.
            self.proc = subprocess.Popen(
                ["stdbuf", "-oL", "xev", "-root", "-event", "substructure"],
                env=d.env,
                stdout=log,
                stderr=subprocess.DEVNULL,
            )
        time.sleep(0.3)  # xev has selected its events

    def events(self, frame):
        return events_of(self.log_path, frame)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class FirstFrameTest(unittest.TestCase):
    def test_plain_starts_show_one_geometry_inside_the_work_area(self):
        os.makedirs(kvdesk.ARTEFACTS, exist_ok=True)
        with Desktop(service=False, name="first-frame") as d:
            ax, ay, aw, ah = d.workarea()
            busy = busy_cores()
            try:
                for start in range(STARTS):
                    with self.subTest(start=start):
                        watch = RootWatch(d, str(start))
                        paints = None
                        try:
                            # Every distinct frame on screen from mapping until the pixels stay the same for 1.5 s.
                            frames_at = os.path.join(kvdesk.ARTEFACTS, f"first-frame-{start}")
                            paints = subprocess.Popen(
                                [PAINTWATCH, "Kestrova", "60000", "1500", "frames", frames_at],
                                env=d.env,
                                stdout=subprocess.PIPE,
                                text=True,
                            )
                            self.assertEqual(paints.stdout.readline().strip(), "ready")
                            app = d.start_app(log_name=f"kestrova-{start}.log")
                            window = d.wait_window(visible=True, timeout=60)
                            frame = parent_of(d, window)
                            time.sleep(WATCH_AFTER_MAP)
                            events = watch.events(frame)
                            client_size = d.client_geometry(window)[2:]
                            frames = json.loads(paints.stdout.readline())["frames"]
                        finally:
                            watch.stop()
                            if paints:
                                paints.kill()
                                paints.wait(timeout=10)
                        app.proc.terminate()
                        app.proc.wait(timeout=20)
                        shown = geometries_from_mapping(events)
                        self.assertTrue(shown, f"no map of the frame seen: {events}")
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
                        self.assertEqual(
                            len(frames), 1, f"distinct frames after mapping (in {frames_at}-*.ppm): {frames}"
                        )
                        self.assertTrue(frames[0][0], "the first frame after mapping is empty")
                        for _, name in frames:  # kept only when they show a fault
                            os.remove(f"{frames_at}-{name}.ppm")
            finally:
                for p in busy:
                    p.kill()
                    p.wait()


class EarlyRequestTest(unittest.TestCase):
    """A start at login asked to show its window while it is still starting (a launch from the
    menu, a click on its tray icon) shows it once, in its place, with one geometry from mapping on,
    however early the request comes: before the web view exists, while the page loads and while it
    fits the window to its first view. Both cores are busy, as at a login."""

    # Seconds after the start at login; each several times.
    SECOND_LAUNCH_DELAYS = [0.0, 0.1, 0.3, 0.6, 1.0, 1.6, 2.5] * 2
    TRAY_CLICK_DELAYS = [0.0, 0.2, 0.5, 1.0, 2.0]  # after the tray icon is there

    def check_one_showing(self, d, watch, label):
        ax, ay, aw, ah = d.workarea()
        window = d.wait_window(visible=True, timeout=60)
        frame = parent_of(d, window)
        time.sleep(WATCH_AFTER_MAP)
        events = watch.events(frame)
        shown = geometries_from_mapping(events)
        self.assertTrue(shown, f"{label}: no map of the frame seen: {events}")
        self.assertEqual(len(shown), 1, f"{label}: geometries after mapping: {events}")
        x, y, w, h = shown.pop()
        self.assertGreaterEqual(x, ax, label)
        self.assertGreaterEqual(y, ay, label)
        self.assertEqual((x + w, y + h), (ax + aw - MARGIN, ay + ah - MARGIN), f"{label}: {events}")
        self.assertEqual(len([e for e in events if e[0] == "MapNotify"]), 1, f"{label}: {events}")
        self.assertEqual(len(d.find_windows(visible=True)), 1, label)

    def run_starts(self, name, delays, request):
        with Desktop(service=False, name=name) as d:
            busy = busy_cores()
            try:
                for i, delay in enumerate(delays):
                    label = f"start {i}, request after {delay} s"
                    with self.subTest(start=i, delay=delay):
                        watch = RootWatch(d, f"{name}-{i}")
                        try:
                            app = d.start_app(["--autostart"], log_name=f"kestrova-{i}.log")
                            request(d, app, delay)
                            self.check_one_showing(d, watch, label)
                        finally:
                            watch.stop()
                            for app in list(d.apps):
                                if app.running():
                                    app.proc.terminate()
                                    app.proc.wait(timeout=20)
            finally:
                for p in busy:
                    p.kill()
                    p.wait()

    def test_an_early_second_launch_shows_the_window_once_in_its_place(self):
        def second_launch(d, app, delay):
            # Counted from the moment the first start holds the program's name on the session bus:
            # earlier, the second launch would be the first instance itself.
            wait_for(
                lambda: bus_owner_pid(d, "io.kestrova.windows") == app.pid,
                timeout=60,
                interval=0.02,
                what="the first start on the session bus",
            )
            time.sleep(delay)
            code, _ = d.run_second_instance(timeout=60)
            self.assertEqual(code, 0, d.second_instance_output[-3000:])

        self.run_starts("early-launch", self.SECOND_LAUNCH_DELAYS, second_launch)

    def test_an_early_tray_click_shows_the_window_once_in_its_place(self):
        def tray_click(d, app, delay):
            name = f"org.kde.StatusNotifierItem-{app.pid}-1"  # not an earlier start's, still leaving the bus
            wait_for(lambda: name in d._bus_names(), timeout=60, what="the tray item on the bus")
            time.sleep(delay)
            for pause in (0, 0, 0.05):  # a second and third click while it is coming show it once too
                time.sleep(pause)
                d.sni_activate(name)

        self.run_starts("early-tray", self.TRAY_CLICK_DELAYS, tray_click)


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
                    self.fail(
                        f"client {d.client_geometry(window)}, outer {d.outer_geometry(window)}, "
                        f"corner wanted at {corner}"
                    )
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
