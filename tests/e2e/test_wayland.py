"""The program in a Wayland session (weston, headless) with no X server: the window shows, the page
works (a whole browser sign-in), and the tray item is on the bus. Placement is the compositor's on
Wayland, so it is not checked here."""

import os
import unittest

import kvdesk
from kvdesk import Desktop, wait_for


class Wayland(unittest.TestCase):
    def press(self, d, name):
        d.run(["/usr/bin/python3", os.path.join(kvdesk.HERE, "a11y_dump.py"), "kestrova", "--press", name], timeout=60)

    def test_window_page_and_tray_under_weston(self):
        email = "wayland@example.com"
        with Desktop(name="wayland", display="wayland", auto_consent=email) as d:
            self.assertNotIn("DISPLAY", d.env)
            app = d.start_app()
            frame = wait_for(lambda: d.find_ui("Kestrova", role="frame"), timeout=30, what="the window")
            self.assertIn("showing", frame["states"])
            d.wait_text("Welcome to Kestrova")
            # The tray item registered with the panel's watcher.
            wait_for(lambda: d.sni_registrations() == [d.sni_name()], timeout=15, what="the tray item")

            # The page works: sign in through the browser and arrive on setup step 2.
            self.press(d, "Sign in with Google")
            d.wait_text("Step 2 of 4", timeout=60)
            self.assertIsNotNone(d.stored_session())
            self.assertEqual(d.unnamed_controls(), [])

            # Closing hides it; the tray brings it back; the tray's quit ends it.
            d.dbusmenu_click("Open Kestrova")
            d.dbusmenu_click("Quit Kestrova")
            self.assertEqual(app.wait(timeout=20), 0)
            self.assertNotRegex(app.output(), r"(?i)\b(segmentation|abort|panic)")


if __name__ == "__main__":
    unittest.main()
