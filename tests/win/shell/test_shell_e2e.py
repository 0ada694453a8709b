"""kestrova.exe end to end under Wine: first showing at the bottom right of the work area, start
at login, the tray icon and its menu, the icon chosen from the keyboard, a notification clicked,
signing out, a second launch, closing, the hand-over window against bad messages, the page shown
without a web view, DLLs planted beside the program, the notification balloon, a toast clicked
after the program ended, and a 150 % scale.

Wine as the tests see it: the program's own view of its window comes from the Win32 probe; the
window manager's frame (openbox) is read on the X side with _NET_FRAME_EXTENTS, since xwininfo
does not include it for Wine windows, and Wine's own frame metrics differ from openbox's by a few
pixels.
"""

import glob
import os
import re
import shutil
import time
import unittest

from winedesk import ICON_PNG, SCREEN_W, SCREEN_H, TASKBAR, WineDesktop, mean_rgb_rgba, png_rgba, wait_for

WORK = (0, 0, SCREEN_W, SCREEN_H - TASKBAR)  # left, top, right, bottom
MARGIN = 12
DOWNLOAD_URL = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"


def close_to(a, b, tolerance):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


class ShellTestCase(unittest.TestCase):
    desk = None
    log_pixels = None

    @classmethod
    def setUpClass(cls):
        cls.desk = WineDesktop(name=cls.__name__, log_pixels=cls.log_pixels).__enter__()

    @classmethod
    def tearDownClass(cls):
        if cls.desk:
            cls.desk.__exit__(None, None, None)

    def setUp(self):
        self.d = self.desk
        self.addCleanup(self.d.stop_wine)

    def start_ready(self, args=()):
        """Starts kestrova.exe and waits until it answers hand-overs and shows its tray icon."""
        app = self.d.start(args)
        wait_for(
            lambda: self.d.handover_window()["found"] or not app.running(),
            timeout=60,
            interval=0.5,
            what="the hand-over window",
        )
        self.assertTrue(app.running(), app.output())
        self.d.wait_tray()
        return app

    def balloon(self):
        """The balloon on screen (a tooltip window of a balloon's size), or None."""
        tips = [
            t
            for t in self.d.probe("tooltips")["tooltips"]
            if t["rect"][2] - t["rect"][0] > 60 and t["rect"][3] - t["rect"][1] > 30
        ]
        return tips[0] if tips else None

    def assert_bottom_right(self, window, scale=1.0):
        """Wine's window rectangle ends exactly `12 x scale` pixels in from the work area's right
        and bottom edges (or starts at its left/top edge when it is larger), and the X side
        agrees: the client area where Windows has it, the window manager's frame a few pixels
        around it."""
        margin = int(MARGIN * scale)
        left, top, right, bottom = window["window"]
        self.assertEqual(tuple(window["work"]), WORK)
        self.assertEqual(right, max(WORK[0] + (right - left), WORK[2] - margin), window)
        self.assertEqual(top, max(WORK[1], WORK[3] - margin - (bottom - top)), window)

        xs = self.d.x_windows("Kestrova")
        self.assertEqual(len(xs), 1, "one visible window titled Kestrova")
        cx, cy, cw, ch = self.d.x_client_geometry(xs[0])
        c_left, c_top, c_right, c_bottom = window["client"]
        self.assertEqual((cx, cy, cw, ch), (c_left, c_top, c_right - c_left, c_bottom - c_top))
        extents = wait_for(lambda: self.d.x_frame_extents(xs[0]), timeout=10, what="_NET_FRAME_EXTENTS")
        f_left, f_right, f_top, f_bottom = extents
        # The visible frame is openbox's around the client area; its borders differ from Wine's
        # by a few pixels, so its corner is that close to the margin.
        frame_right, frame_bottom = cx + cw + f_right, cy + ch + f_bottom
        self.assertLessEqual(abs(WORK[2] - margin - frame_right), 6, (frame_right, extents))
        if top > WORK[1]:
            self.assertLessEqual(abs(WORK[3] - margin - frame_bottom), 6, (frame_bottom, extents))
        self.assertGreaterEqual(cx - f_left, WORK[0])
        self.assertGreaterEqual(cy - f_top, WORK[1])
        return xs[0]


class FirstShowing(ShellTestCase):
    def test_plain_start_shows_the_window_at_the_bottom_right_with_the_focus(self):
        app = self.start_ready()
        window = self.d.wait_main_window(visible=True)
        self.assertEqual(window["client"][2] - window["client"][0], 460)
        self.assertEqual(window["client"][3] - window["client"][1], 660)
        x_window = self.assert_bottom_right(window)
        wait_for(lambda: self.d.main_window()["foreground"], timeout=10, what="the window in the foreground")
        self.assertEqual(self.d.x_active_window(), x_window)
        self.assertTrue(app.running())

    def test_the_window_and_the_tray_carry_the_application_icon(self):
        self.start_ready()
        self.d.wait_main_window(visible=True)
        x_window = self.d.x_windows("Kestrova")[0]
        icon = wait_for(lambda: self.d.x_window_icon(x_window), timeout=10, what="_NET_WM_ICON")
        w, h, argb = icon
        self.assertGreaterEqual(w, 16)
        rgba = bytearray()
        for p in argb:
            rgba += bytes(((p >> 16) & 255, (p >> 8) & 255, p & 255, (p >> 24) & 255))
        expected = mean_rgb_rgba(png_rgba(ICON_PNG, w))
        self.assertTrue(
            close_to(mean_rgb_rgba(bytes(rgba)), expected, 30),
            f"window icon colour {mean_rgb_rgba(bytes(rgba))} vs the PNG's {expected}",
        )

        # The tray icon: the same picture on the tray's background.
        tray = self.d.tray_window()
        tw, th, rgb = self.d.capture(tray)
        size = min(16, th)
        x0, y0 = (th - size) // 2, (th - size) // 2
        background = tuple(rgb[((th - 1) * tw + tw - 1) * 3 : ((th - 1) * tw + tw - 1) * 3 + 3])
        pixels = bytearray()
        for y in range(y0, y0 + size):
            for x in range(x0, x0 + size):
                i = (y * tw + x) * 3
                pixels += bytes(rgb[i : i + 3]) + b"\xff"
        seen = mean_rgb_rgba(bytes(pixels))
        expected = mean_rgb_rgba(png_rgba(ICON_PNG, size), background=background)
        self.assertTrue(close_to(seen, expected, 40), f"tray icon colour {seen} vs the PNG's {expected}")

    def test_started_at_login_only_the_tray_icon_shows_until_it_is_clicked(self):
        app = self.start_ready(["--autostart"])
        time.sleep(2)
        self.assertFalse(self.d.main_window()["visible"])
        self.assertEqual(self.d.x_windows("Kestrova"), [])
        self.d.click_tray(button=1)
        window = self.d.wait_main_window(visible=True)
        self.assert_bottom_right(window)
        self.assertTrue(app.running())

    def test_an_argument_that_only_resembles_autostart_shows_the_window(self):
        self.start_ready(["--Autostart", "--autostart=1", "x"])
        self.assert_bottom_right(self.d.wait_main_window(visible=True))


class Visibility(ShellTestCase):
    def test_closing_hides_the_window_and_the_program_lives_on(self):
        app = self.start_ready()
        self.d.wait_main_window(visible=True)
        x_window = self.d.x_windows("Kestrova")[0]
        self.d.run(["wmctrl", "-i", "-c", hex(x_window)])  # the title bar's close button
        self.d.wait_main_window(visible=False)
        self.assertTrue(app.running())
        self.assertIsNotNone(self.d.tray_window())

        # The user moves it away; a left click on the tray icon brings it back to the corner.
        self.d.click_tray(button=1)
        self.d.wait_main_window(visible=True)
        x_window = self.d.x_windows("Kestrova")[0]
        self.d.run(["xdotool", "windowmove", str(x_window), "100", "100"])
        wait_for(lambda: self.d.main_window()["window"][0] < 400, timeout=10, what="the window moved")
        self.d.click_tray(button=1)
        wait_for(
            lambda: self.d.main_window()["window"][2] == WORK[2] - MARGIN,
            timeout=10,
            what="the window back at the bottom right",
        )
        self.assert_bottom_right(self.d.main_window())

        # Alt+F4 on the window, focused by a click on an empty spot of it.
        client = self.d.main_window()["client"]
        self.d.click(client[0] + 20, client[1] + 20)
        wait_for(
            lambda: self.d.x_active_window() == self.d.x_windows("Kestrova")[0], timeout=10, what="the window focused"
        )
        self.d.key("alt+F4")
        self.d.wait_main_window(visible=False)
        self.assertTrue(app.running())

    def test_a_minimized_window_comes_back_restored_at_the_corner(self):
        app = self.start_ready()
        self.d.wait_main_window(visible=True)
        self.d.run(["xdotool", "windowminimize", str(self.d.x_windows("Kestrova")[0])])
        wait_for(lambda: self.d.main_window()["iconic"], timeout=10, what="the window minimized")
        self.d.click_tray(button=1)
        window = wait_for(
            lambda: (lambda w: w if w["visible"] and not w["iconic"] else None)(self.d.main_window()),
            timeout=15,
            interval=0.3,
            what="the window restored",
        )
        self.assert_bottom_right(window)
        wait_for(lambda: self.d.main_window()["foreground"], timeout=10, what="the window in the foreground")
        self.assertTrue(app.running())

    def test_tray_menu_opens_and_quits(self):
        app = self.start_ready(["--autostart"])
        # A right click opens the menu and does not show the window; a click elsewhere closes it.
        # (Escape does not reach it under Wine: a hidden window cannot take the X keyboard focus.)
        self.d.click_tray(button=3)
        wait_for(lambda: self.d.probe("menu")["found"], timeout=15, interval=0.3, what="the tray menu")
        self.assertFalse(self.d.main_window()["visible"])
        self.d.click(900, 500)
        wait_for(lambda: not self.d.probe("menu")["found"], timeout=10, what="the menu closed")
        self.assertFalse(self.d.main_window()["visible"])

        self.d.tray_menu_choose(0)  # "Open Kestrova"
        self.assert_bottom_right(self.d.wait_main_window(visible=True))
        self.d.tray_menu_choose(1)  # "Quit Kestrova"
        self.assertEqual(app.wait(timeout=30), 0, app.output())
        wait_for(lambda: self.d.tray_window() is None, timeout=15, what="the tray icon removed")
        self.assertFalse(self.d.main_window()["found"])

    def test_the_icon_chosen_from_the_keyboard_or_a_notification_clicked_shows_the_window(self):
        app = self.start_ready(["--autostart"])
        for event in ("keyselect", "select", "balloonclick"):
            with self.subTest(event=event):
                self.assertFalse(self.d.main_window()["visible"])
                self.assertEqual(self.d.probe("icon", event), {"found": True, "delivered": True})
                self.assert_bottom_right(self.d.wait_main_window(visible=True))
                self.d.run(["wmctrl", "-i", "-c", hex(self.d.x_windows("Kestrova")[0])])
                self.d.wait_main_window(visible=False)
        self.assertTrue(app.running())

    def test_signing_out_removes_the_tray_icon_and_ends_with_0(self):
        app = self.start_ready(["--autostart"])
        answer = self.d.probe("endsession", "Kestrova")
        self.assertTrue(answer["found"], answer)
        self.assertTrue(answer["agreed"], answer)
        self.assertEqual(app.wait(timeout=30), 0, app.output())
        wait_for(lambda: self.d.tray_window() is None, timeout=15, what="the tray icon removed")


class SecondInstance(ShellTestCase):
    def test_a_second_launch_hands_over_and_ends_with_0(self):
        first = self.start_ready(["--autostart"])
        for args in ([], ["--autostart"]):
            with self.subTest(args=args):
                self.assertFalse(self.d.main_window()["visible"])
                second = self.d.start(args)
                self.assertEqual(second.wait(timeout=60), 0, second.output())
                window = self.d.wait_main_window(visible=True)
                self.assert_bottom_right(window)
                self.assertEqual(window["pid"], self.d.main_window()["pid"])
                wait_for(
                    lambda: self.d.main_window()["foreground"],
                    timeout=10,
                    what="the first instance's window in the foreground",
                )
                self.assertTrue(first.running())
                # Hidden again for the next launch.
                self.d.run(["wmctrl", "-i", "-c", hex(self.d.x_windows("Kestrova")[0])])
                self.d.wait_main_window(visible=False)
        self.assertTrue(first.running())

    def test_bad_hand_over_messages_change_nothing(self):
        app = self.start_ready(["--autostart"])
        handover = self.d.handover_window()
        self.assertFalse(handover["visible"])
        self.assertEqual(handover["rect"][2] - handover["rect"][0], 0)
        bad = [("7", "good"), ("0", "good"), ("1542", "none"), ("1542", "odd"), ("1542", "long")]
        for tag, kind in bad:
            with self.subTest(tag=tag, kind=kind):
                answer = self.d.probe("copydata", "io.kestrova.windows", tag, kind)
                self.assertEqual(answer, {"found": True, "delivered": True, "result": 0})
                time.sleep(0.5)
                self.assertFalse(self.d.main_window()["visible"])
                self.assertTrue(app.running())
        answer = self.d.probe("copydata", "io.kestrova.windows", "1542", "good")
        self.assertEqual(answer, {"found": True, "delivered": True, "result": 1})
        self.assert_bottom_right(self.d.wait_main_window(visible=True))
        self.assertTrue(app.running())


class MissingRuntimePage(ShellTestCase):
    def controls(self):
        answer = self.d.probe("controls", "Kestrova")
        self.assertTrue(answer["found"])
        return answer["controls"]

    def button(self, text):
        matches = [c for c in self.controls() if c["class"] == "Button" and c["text"] == text]
        self.assertEqual(len(matches), 1, text)
        return matches[0]

    def test_the_window_says_what_is_missing(self):
        self.start_ready()
        self.d.wait_main_window(visible=True)
        texts = [(c["class"], c["text"]) for c in self.controls() if c["visible"]]
        self.assertEqual(
            texts,
            [
                ("kv.shell.missing-runtime", ""),
                ("Static", "Kestrova needs the Microsoft Edge WebView2 Runtime."),
                # No runtime in the test prefix and no loader beside the program: the loader's code.
                ("Static", "WebView2 Runtime not found (error 0x80070002)"),
                ("Button", "Download the WebView2 Runtime"),
                ("Button", "Quit Kestrova"),
                ("Static", ""),
            ],
        )
        client = self.d.main_window()["client"]
        for c in self.controls():
            left, top, right, bottom = c["rect"]
            self.assertTrue(client[0] <= left <= right <= client[2] and client[1] <= top <= bottom <= client[3], c)

    def test_download_opens_the_runtime_page_in_the_browser(self):
        app = self.start_ready()
        self.d.wait_main_window(visible=True)
        left, top, right, bottom = self.button("Download the WebView2 Runtime")["rect"]
        self.d.click((left + right) // 2, (top + bottom) // 2)
        wait_for(
            lambda: os.path.exists(self.d.opened_log) and open(self.d.opened_log).read().strip(),
            timeout=30,
            what="the link handler",
        )
        with open(self.d.opened_log) as f:
            self.assertEqual(f.read().split(), [DOWNLOAD_URL])
        self.assertTrue(app.running())
        self.assertEqual(self.controls()[-1]["text"], "")

    def test_quit_button_ends_the_program_with_0(self):
        app = self.start_ready()
        self.d.wait_main_window(visible=True)
        left, top, right, bottom = self.button("Quit Kestrova")["rect"]
        self.d.click((left + right) // 2, (top + bottom) // 2)
        self.assertEqual(app.wait(timeout=30), 0, app.output())
        wait_for(lambda: self.d.tray_window() is None, timeout=15, what="the tray icon removed")


class PlantedLibraries(ShellTestCase):
    """DLLs named like the libraries the program uses, put beside it by someone who can write to its
    folder, are never loaded: the program imports only the loader's known DLLs, takes the others
    from System32, and never loads Microsoft's WebView2 loader."""

    PLANTED = ("bcrypt.dll", "iphlpapi.dll", "winhttp.dll", "WebView2Loader.dll")

    def test_the_program_runs_without_loading_any_of_them(self):
        folder = os.path.join(self.d.root, "planted")
        os.makedirs(folder, exist_ok=True)
        exe = os.path.join(folder, "kestrova.exe")
        shutil.copyfile(self.d.exe, exe)
        for name in self.PLANTED:
            shutil.copyfile(os.environ["KV_WIN_PLANTED_DLL"], os.path.join(folder, name))
        # Windows looks beside the program first for a library that is not a known DLL; Wine takes
        # its own unless told otherwise.
        overrides = self.d.env["WINEDLLOVERRIDES"]
        self.d.env["WINEDLLOVERRIDES"] = overrides + ";bcrypt,iphlpapi,winhttp,webview2loader=n,b"
        self.addCleanup(self.d.env.__setitem__, "WINEDLLOVERRIDES", overrides)

        app = self.d.start(exe=exe)
        wait_for(
            lambda: self.d.handover_window()["found"] or not app.running(),
            timeout=60,
            interval=0.5,
            what="the hand-over window",
        )
        self.assertTrue(app.running(), app.output())
        self.d.wait_tray()
        self.d.wait_main_window(visible=True)
        # No runtime in the test prefix, and the loader beside the program did not stand in for one.
        details = [c["text"] for c in self.d.probe("controls", "Kestrova")["controls"] if c["class"] == "Static"]
        self.assertIn("WebView2 Runtime not found (error 0x80070002)", details)
        self.assertEqual(glob.glob(os.path.join(folder, "*.loaded-*")), [])
        self.assertTrue(app.running(), app.output())


class NotificationBalloon(ShellTestCase):
    def test_a_notification_is_a_balloon_at_the_tray_icon(self):
        host = os.environ["KV_WIN_NOTIFY_HOST"]
        cases = [
            ("New booking: Intro call", "Ada booked Monday 3/2, 10:00 on your Work calendar.", []),
            ("\U0001F4C5" * 80, "x" * 1000, []),  # cut to the fields
            ("New booking: <b>Demo</b> & more", "Someone booked", ["--no-tray"]),
        ]  # no tray yet
        for title, body, extra in cases:
            with self.subTest(title=title[:20], extra=extra):
                app = self.d.start(["20", title, body] + extra, exe=host)
                tray = self.d.wait_tray()
                balloon = wait_for(self.balloon, timeout=30, interval=0.5, what="the balloon")
                tx, ty, tw, th = self.d.x_client_geometry(tray)
                # Drawn next to the icon it belongs to.
                self.assertLess(abs(balloon["rect"][1] - (ty + th)), 60, balloon)
                self.assertLess(balloon["rect"][0], tx + tw, balloon)
                # It holds text: dark pixels on its light face.
                w, h, rgb = self.d.capture()
                left, top, right, bottom = balloon["rect"]
                dark = sum(
                    1
                    for y in range(top + 5, bottom - 5)
                    for x in range(left + 5, right - 5)
                    if sum(rgb[(y * w + x) * 3 : (y * w + x) * 3 + 3]) < 200
                )
                self.assertGreater(dark, 50)
                self.assertTrue(app.running(), app.output())
                self.assertIn("notify: shown", app.output())
                self.d.stop_wine()


def toast_activator():
    """The toast activator's CLSID, as cmake/identity.cmake sets it."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "..", "..", "cmake", "identity.cmake")) as f:
        return re.search(r'set\(KESTROVA_TOAST_ACTIVATOR "(\{[0-9A-F-]+\})"\)', f.read()).group(1)


class ToastActivation(ShellTestCase):
    """A click on a toast that outlived the program: Windows asks COM for the activator's class,
    and COM starts the registered program with -Embedding, or reaches the running one."""

    def registered_server(self, root):
        key = rf"{root}\Software\Classes\CLSID\{toast_activator()}\LocalServer32"
        out = self.d.wine(["reg", "query", key, "/ve"], check=False)
        match = re.search(r"REG_SZ\s+(.+)", out)
        return match.group(1).strip() if match else None

    def test_a_toast_clicked_after_the_program_ended_starts_it_and_shows_the_window(self):
        exe = "Z:" + self.d.exe.replace("/", "\\")
        self.assertTrue(self.d.probe("shortcut", "Kestrova", exe)["made"])
        app = self.start_ready(["--autostart"])
        # The copy the Start menu starts registers itself for the current user.
        self.assertEqual(self.registered_server("HKCU"), f'"{exe}"')
        # While it runs, COM reaches it rather than starting another.
        self.assertTrue(self.d.probe("activate", toast_activator())["served"])
        self.assertTrue(app.running())
        self.assertFalse(self.d.main_window()["visible"])
        self.d.stop_wine()

        # Windows reads the per-user class under HKCR; Wine's COM reads only the machine's, so the
        # user's registration is copied there as Windows would merge it.
        self.d.wine(
            [
                "reg",
                "add",
                rf"HKLM\Software\Classes\CLSID\{toast_activator()}\LocalServer32",
                "/ve",
                "/d",
                f'"{exe}"',
                "/f",
            ]
        )
        self.assertTrue(self.d.probe("activate", toast_activator())["served"])
        self.assert_bottom_right(self.d.wait_main_window(visible=True))

    def test_a_toast_clicked_while_the_program_runs_reaches_it(self):
        host = os.environ["KV_WIN_NOTIFY_HOST"]
        standin = "Z:" + os.environ["KV_WIN_TOAST_STANDIN"].replace("/", "\\")
        for name in (
            "Windows.UI.Notifications.ToastNotificationManager",
            "Windows.UI.Notifications.ToastNotification",
            "Windows.Data.Xml.Dom.XmlDocument",
        ):
            key = rf"HKLM\Software\Microsoft\WindowsRuntime\ActivatableClassId\{name}"
            self.d.wine(["reg", "add", key, "/v", "DllPath", "/d", standin, "/f"])
        self.assertTrue(self.d.probe("shortcut", "Kestrova", "Z:" + host.replace("/", "\\"))["made"])
        log = os.path.join(self.d.root, "toasts.log")
        self.d.env.update(KV_TOAST_LOG="Z:" + log.replace("/", "\\"), KV_TOAST_CLICK_AFTER_MS="500")
        try:
            app = self.d.start(["20", "New booking: Intro call", "Ada <ada@example.com> booked"], exe=host)
            wait_for(lambda: "notification clicked" in app.output(), timeout=60, what="the click heard")
        finally:
            del self.d.env["KV_TOAST_LOG"], self.d.env["KV_TOAST_CLICK_AFTER_MS"]
        self.assertIn("notify: shown", app.output())
        with open(log) as f:
            lines = f.read().splitlines()
        self.assertTrue(lines[0].startswith("notifier test.kestrova.notify-"), lines)
        self.assertEqual(len([line for line in lines if line.startswith("show ")]), 1, lines)
        self.assertIn("<text>Ada &lt;ada@example.com&gt; booked</text>", lines[1])
        self.assertIsNone(self.balloon(), "a toast, not a balloon")


class LargerScale(ShellTestCase):
    log_pixels = 144  # 150 %

    def test_sizes_and_margin_follow_the_scale(self):
        self.start_ready()
        window = self.d.wait_main_window(visible=True)
        self.assertEqual(window["dpi"], 144)
        self.assertEqual(window["client"][2] - window["client"][0], 690)
        self.assertEqual(window["client"][3] - window["client"][1], 990)
        # 18 px from the right; taller than the work area allows with the margin, so at its top.
        self.assertEqual(window["window"][2], WORK[2] - 18)
        self.assertEqual(window["window"][1], WORK[1])
        self.assert_bottom_right(window, scale=1.5)
        # The page's texts in the system font at that scale: taller than at 100 %.
        controls = self.d.probe("controls", "Kestrova")["controls"]
        button = [c for c in controls if c["text"] == "Quit Kestrova"][0]
        self.assertEqual(button["rect"][3] - button["rect"][1], 48)  # 32 logical pixels


if __name__ == "__main__":
    unittest.main()
