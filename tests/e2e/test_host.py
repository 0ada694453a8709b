"""The desktop host end to end: first showing, launch at login, single instance, close and quit.

Each test runs the real program in its own private desktop session (kvdesk.Desktop).
"""

import time
import unittest

import kvdesk
from kvdesk import Desktop, wait_for

MARGIN = 12  # logical pixels; the test display has a scale factor of 1


class HostCase(unittest.TestCase):
    def assert_bottom_right(self, d, window):
        """The window's outer frame sits 12 pixels in from the work area's right and bottom edges."""
        ax, ay, aw, ah = d.workarea()

        def corner_in_place():
            if not d.is_mapped(window):
                return None
            x, y, w, h = d.outer_geometry(window)
            return (x + w, y + h) == (ax + aw - MARGIN, ay + ah - MARGIN) and (x, y, w, h)

        try:
            geometry = wait_for(corner_in_place, timeout=20, what="the window at the bottom right")
        except TimeoutError:
            self.fail(f"outer geometry {d.outer_geometry(window)} in work area {(ax, ay, aw, ah)}")
        x, y, _, _ = geometry
        self.assertGreaterEqual(x, ax)
        self.assertGreaterEqual(y, ay)

    def wait_unmapped(self, d, window):
        wait_for(lambda: not d.is_mapped(window), timeout=15, what="the window to be hidden")


class HostTest(HostCase):
    def test_plain_start_shows_the_window_at_the_bottom_right(self):
        with Desktop(service=False, name="host-plain") as d:
            app = d.start_app()
            window = d.wait_window(visible=True)
            self.assert_bottom_right(d, window)
            self.assertTrue(app.running())
            self.assertEqual(d.workarea()[3], kvdesk.SCREEN_H - kvdesk.TASKBAR)

    def test_autostart_keeps_the_window_hidden_until_the_tray_is_activated(self):
        with Desktop(service=False, name="host-autostart") as d:
            app = d.start_app(["--autostart"])
            d.sni_name()  # the tray item is up, so set-up has finished
            self.assertEqual(d.find_windows(visible=True), [])
            self.assertTrue(app.running())
            d.sni_activate()
            window = d.wait_window(visible=True)
            self.assert_bottom_right(d, window)

    def test_lookalike_arguments_do_not_count(self):
        with Desktop(service=False, name="host-lookalike") as d:
            d.start_app(["--Autostart", "--autostart=1", "--other"])
            d.wait_window(visible=True)

    def test_second_launch_exits_and_brings_the_first_forward(self):
        for args in ([], ["--autostart"]):
            with self.subTest(args=args), Desktop(service=False, name="host-second") as d:
                first = d.start_app(["--autostart"])
                d.sni_name()
                code, _ = d.run_second_instance(args, timeout=20)
                self.assertEqual(code, 0)
                window = d.wait_window(visible=True)
                self.assert_bottom_right(d, window)
                self.assertTrue(first.running())
                self.assertEqual(len(d.find_windows(visible=True)), 1)

    def test_close_hides_and_tray_brings_it_back_and_quit_ends_with_zero(self):
        with Desktop(service=False, name="host-close") as d:
            app = d.start_app()
            window = d.wait_window(visible=True)
            self.assert_bottom_right(d, window)
            d.request_close(window)
            self.wait_unmapped(d, window)
            self.assertTrue(app.running())

            d.sni_activate()
            window = d.wait_window(visible=True)
            self.assert_bottom_right(d, window)

            d.request_close(window)
            self.wait_unmapped(d, window)
            self.assertEqual([label for _, label in d.tray_menu()], ["Open Kestrova", "Quit Kestrova"])
            d.dbusmenu_click("Open Kestrova")
            d.wait_window(visible=True)

            d.dbusmenu_click("Quit Kestrova")
            self.assertEqual(app.wait(timeout=20), 0)


class TrayOnEveryDesktop(HostCase):
    """The icon in a plain XEmbed system tray where no status-notifier host runs, and the window
    shown once after a login start where there is no tray at all."""

    GRACE = 8  # seconds: past the time the program gives a tray to show up at start-up

    def icon(self, d, timeout=20):
        return wait_for(lambda: d.xembed_icons(), timeout=timeout, what="the icon in the system tray")[0]

    def test_the_system_tray_holds_the_icon_its_clicks_and_its_menu(self):
        with Desktop(service=False, name="tray-xembed", tray="xembed") as d:
            app = d.start_app(["--autostart"])
            x, y, w, h = self.icon(d)
            self.assertGreaterEqual(min(w, h), 16)
            d.screenshot("xembed-tray")
            # Reachable through the tray, so a login start stays hidden.
            time.sleep(self.GRACE)
            self.assertEqual(d.find_windows(visible=True), [])
            self.assertTrue(app.running())

            # A left click shows the window at the bottom right. The icon is clicked where the tray
            # has it now: the panel may have laid it out again since it first showed.
            x, y, w, h = self.icon(d)
            d.click_at(x + w // 2, y + h // 2)
            try:
                window = d.wait_window(visible=True)
            except TimeoutError as e:
                raise AssertionError(f"{e}: clicked at {(x, y, w, h)}, the tray's icons now {d.xembed_icons()}") from e
            self.assert_bottom_right(d, window)
            d.request_close(window)
            self.wait_unmapped(d, window)

            # A right click opens the menu at the pointer without showing the window.
            x, y, w, h = self.icon(d)
            d.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "sleep", "0.1", "click", "3"])
            items = wait_for(
                lambda: [n["name"] for n in d.ui() if n["role"] == "menu item" and "showing" in n["states"]],
                timeout=15,
                what="the tray menu",
            )
            self.assertEqual(items, ["Open Kestrova", "Quit Kestrova"])
            self.assertFalse(d.is_mapped(window))
            d.click_ui("Open Kestrova", role="menu item")
            d.wait_window(visible=True)

            d.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "sleep", "0.1", "click", "3"])
            d.click_ui("Quit Kestrova", role="menu item")
            self.assertEqual(app.wait(timeout=20), 0)
            wait_for(lambda: not d.xembed_icons(), timeout=10, what="the icon to leave the tray")

    def test_without_any_tray_a_login_start_shows_the_window(self):
        with Desktop(service=False, name="tray-none", tray=None) as d:
            app = d.start_app(["--autostart"])
            window = d.wait_window(visible=True, timeout=30)
            self.assert_bottom_right(d, window)
            self.assertTrue(app.running())

    def test_a_tray_that_comes_up_soon_after_keeps_a_login_start_hidden(self):
        for kind in ("xembed", "sni"):
            with self.subTest(kind=kind), Desktop(service=False, name=f"tray-late-{kind}", tray=None) as d:
                app = d.start_app(["--autostart"])
                time.sleep(1)
                d.start_tray(kind)
                if kind == "xembed":
                    self.icon(d)
                else:
                    wait_for(lambda: d.sni_registrations(), timeout=15, what="the item's registration")
                time.sleep(self.GRACE)
                self.assertEqual(d.find_windows(visible=True), [])
                self.assertTrue(app.running())

    def test_one_icon_at_a_time_as_panels_come_and_go(self):
        with Desktop(service=False, name="tray-switch", tray="xembed") as d:
            d.start_app(["--autostart"])
            self.icon(d)
            # A status-notifier host starts: the item registers there and leaves the system tray.
            watcher = d.start_tray("sni")
            wait_for(lambda: d.sni_registrations() == [d.sni_name()], timeout=15, what="the registration")
            wait_for(lambda: not d.xembed_icons(), timeout=15, what="the icon to leave the system tray")
            # It stops: the icon is back in the system tray.
            d.stop_process(watcher)
            self.icon(d)
            d.sni_activate()
            d.wait_window(visible=True)


if __name__ == "__main__":
    unittest.main()
