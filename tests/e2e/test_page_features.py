"""Home, embedded service pages, booking notifications and window sizes on the real program."""

import time
import unittest
import urllib.request

from kvdesk import SERVICE_ORIGIN, Desktop, wait_for

EMAIL = "grace@example.com"
POLL_WAIT = 100  # one booking poll is 60 s; allow for start-up and a slow machine


def booking_notes(d):
    return [n for n in d.notifications() if n["summary"].startswith("New booking: ")]


class PageFeaturesTest(unittest.TestCase):
    def client_size(self, d, size, timeout=10):
        window = d.wait_window(visible=True)
        wait_for(
            lambda: d.client_geometry(window)[2:] == size,
            timeout=timeout,
            what=f"client area {size}, is {d.client_geometry(window)[2:]}",
        )

    def test_home_frames_notifications_and_window_sizes(self):
        with Desktop(name="features", auto_consent=EMAIL) as d:
            app = d.start_app()
            window = d.wait_window(visible=True, timeout=30)
            d.sign_in_new_account()
            d.wait_text(f"Signed in as {EMAIL}")

            # The window follows the views: home, settings, back home, calendar, back home.
            self.client_size(d, (460, 660))
            d.click_ui("Settings", prefix=True)
            d.wait_text("Start Kestrova when Windows starts")
            self.client_size(d, (640, 660))
            d.click_ui("‹ Back")
            d.wait_text(f"Signed in as {EMAIL}")
            self.client_size(d, (460, 660))
            d.screenshot("home")

            # A booking link button copies the exact public address of that booking page.
            d.click_ui("Intro call", prefix=True)
            d.wait_text("Copied: ")
            link = wait_for(lambda: d.clipboard().strip() or None, what="the clipboard")
            self.assertRegex(link, rf"^{SERVICE_ORIGIN}/book/[^/]+/intro$")
            with urllib.request.urlopen(link, timeout=10) as page:
                self.assertEqual(page.status, 200)

            # The calendar page in its frame receives the session and copies through the host.
            d.click_ui("Calendar", prefix=True)
            self.client_size(d, (1040, 700))
            d.set_clipboard("before")
            d.click_ui("Copy booking link", timeout=30)
            copied = wait_for(
                lambda: d.clipboard() if d.clipboard() != "before" else None, what="the frame's text on the clipboard"
            )
            self.assertRegex(copied, rf"^{SERVICE_ORIGIN}/book/[^/]+/[^/]+$")
            d.screenshot("calendar")
            d.click_ui("‹ Back")
            self.client_size(d, (460, 660))

            # A booking made while the window is hidden raises one desktop notification.
            d.request_close(window)
            wait_for(lambda: not d.is_mapped(window), what="the window to hide")
            # The booker's name carries markup: the notification daemon reads bodies as markup, so
            # it arrives as text (entities), never as a link or formatting.
            d.service_json(
                "/dev/bookings",
                "POST",
                {
                    "email": EMAIL,
                    "eventTypeName": "Intro call",
                    "inviteeName": "Lin <b>x</b> <a href='http://evil.example/'>y</a> & co",
                },
            )
            note = wait_for(lambda: booking_notes(d), timeout=POLL_WAIT, interval=1, what="the booking notification")[0]
            self.assertEqual(note["summary"], "New booking: Intro call")
            self.assertRegex(
                note["body"],
                r"^Lin &lt;b&gt;x&lt;/b&gt; &lt;a href=&apos;http://evil\.example/&apos;&gt;"
                r"y&lt;/a&gt; &amp; co booked .+ on your .+ calendar\.$",
            )
            self.assertTrue(app.running())

            # After a restart the booking is not announced again.
            d.dbusmenu_click("Quit Kestrova")
            self.assertEqual(app.wait(timeout=15), 0)
            polls_before = len(d.requests("/api/bookings"))
            app = d.start_app()
            d.wait_window(visible=True, timeout=30)
            wait_for(
                lambda: len(d.requests("/api/bookings")) > polls_before,
                timeout=30,
                what="the first booking poll after the restart",
            )
            time.sleep(2)
            self.assertEqual(len(booking_notes(d)), 1)

            # The framed page reports that the session ended: back to the first setup step.
            d.wait_text(f"Signed in as {EMAIL}")
            d.click_ui("Calendar", prefix=True)
            d.click_ui("Sign out", timeout=30)
            d.wait_text("Your session expired. Sign in again.")
            self.assertIn("Welcome to Kestrova", d.ui_text())
            wait_for(lambda: d.stored_session() is None, what="the session to leave the keyring")

            d.dbusmenu_click("Quit Kestrova")
            self.assertEqual(app.wait(timeout=15), 0)


if __name__ == "__main__":
    unittest.main()
