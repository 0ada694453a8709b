"""Kestrova as a user meets it: whole journeys on the real program, each in its own fresh HOME,
keyring and D-Bus session, driven only through what a person or the desktop does: the pointer and
keyboard (xdotool), the tray over D-Bus, the default browser, and the service's own pages."""

import json
import os
import re
import signal
import time
import unittest
import urllib.request

from kvdesk import KESTROVA_BIN, SERVICE_ORIGIN, TASKBAR, SCREEN_H, SCREEN_W, Desktop, wait_for

MARGIN = 12  # from the work area's right and bottom edges, at scale 1
POLL_WAIT = 100  # one booking poll is 60 s


class Journey(unittest.TestCase):
    def start(self, d, args=()):
        app = d.start_app(args)
        if "--autostart" not in args:
            d.wait_window(visible=True, timeout=30)
        return app

    def assert_at_bottom_right(self, d):
        window = d.wait_window(visible=True)

        def placed():
            x, y, w, h = d.outer_geometry(window)
            return (x + w, y + h) == (SCREEN_W - MARGIN, SCREEN_H - TASKBAR - MARGIN)

        wait_for(placed, what=f"the window at the bottom right, is {d.outer_geometry(window)}")

    def quit(self, d, app):
        d.dbusmenu_click("Quit Kestrova")
        self.assertEqual(app.wait(timeout=15), 0)

    def finish(self, d):
        """Every journey ends with nothing of the program left running and nothing alarming printed."""
        for app in d.apps:
            self.assertFalse(app.running())
        wait_for(
            lambda: not d.stray_app_processes(),
            timeout=15,
            what=f"the program's processes to end: {d.stray_app_processes()}",
        )
        stored = [json.loads(s)["token"] for s in [d.stored_session()] if s]
        tokens = stored + [t for t in self.tokens if t]
        for app in d.apps:
            out = app.output()
            for token in tokens:
                self.assertNotIn(token, out)
            self.assertNotRegex(out, r"(?i)\b(critical|segmentation|abort|assert|panic)")

    def setUp(self):
        self.tokens = []

    def remember_token(self, d):
        stored = d.stored_session()
        if stored:
            self.tokens.append(json.loads(stored)["token"])

    def sign_in_and_skip_setup(self, d, email):
        d.sign_in_new_account()
        d.wait_text(f"Signed in as {email}")
        self.remember_token(d)


class FirstRun(Journey):
    def test_first_run_through_the_whole_setup(self):
        email = "first@example.com"
        with Desktop(name="journey1", auto_consent=email) as d:
            app = self.start(d)
            self.assert_at_bottom_right(d)
            d.wait_text("Welcome to Kestrova")
            d.screenshot("setup-step1")

            self.assertEqual(d.unnamed_controls(), [])
            d.click_ui("Sign in with Google")
            d.wait_text("Step 2 of 4")
            self.remember_token(d)
            self.assertEqual(d.unnamed_controls(), [])

            # Step 2: a Microsoft calendar through its consent page.
            d.click_ui("Add a Microsoft account")
            d.wait_text("is connected", timeout=30)
            d.screenshot("setup-step2")
            d.click_ui("Next")

            # Step 3: calendar blocking on.
            d.wait_text("Works across your 2 connected calendars.")
            d.wait_switch("Calendar blocking", False)
            d.click_ui("Calendar blocking", role="toggle button")
            d.wait_text("Calendar blocking is on")
            d.wait_switch("Calendar blocking", True)
            put = [r for r in d.requests("/api/blockers/server") if r["method"] == "PUT"]
            self.assertEqual(json.loads(put[-1]["body"]), {"enabled": True})
            d.click_ui("Next")

            # Step 4: copy the private feed link; the clipboard holds the whole link.
            d.wait_text("See everything in Outlook")
            self.assertEqual(d.unnamed_controls(), [])
            self.assertIn("/cal/•••••••••••••.ics", d.ui_text())
            d.click_ui("Copy link")
            d.wait_text("Link copied")
            feed = d.clipboard()
            self.assertRegex(feed, rf"^{SERVICE_ORIGIN}/cal/[^/•]+\.ics$")
            with urllib.request.urlopen(feed, timeout=10) as resp:
                self.assertIn("BEGIN:VCALENDAR", resp.read().decode())
            d.screenshot("setup-step4")

            # Done: home with two calendars and the booking links of both.
            d.click_ui("Done")
            d.wait_text("2 calendars working together")
            text = d.ui_text()
            self.assertIn("Calendars synced · blocking on across 2 accounts", text)
            self.assertEqual(len(re.findall(r"Intro call · 15m", text)), 2)
            self.assertEqual(d.unnamed_controls(), [])
            d.screenshot("home")
            # Settings shows the blocking switch on, to a screen reader too.
            d.click_ui("Settings", prefix=True)
            d.wait_text("Keeps booking notifications and the tray icon available.")
            self.assertEqual(d.unnamed_controls(), [])
            d.wait_switch("Calendar blocking", True)
            d.wait_switch("Start Kestrova when Windows starts", False)
            self.quit(d, app)
            self.finish(d)


class DailyUse(Journey):
    def test_tray_start_booking_links_and_second_launch(self):
        email = "daily@example.com"
        with Desktop(name="journey2", auto_consent=email) as d:
            app = self.start(d)
            self.sign_in_and_skip_setup(d, email)
            self.quit(d, app)

            # Started at login: nothing on screen, the tray icon present.
            app = self.start(d, ["--autostart"])
            d.sni_name()
            time.sleep(3)
            self.assertEqual(d.find_windows(visible=True), [])

            # A booking arrives and a notification shows, the window still hidden.
            wait_for(lambda: d.requests("/api/bookings"), timeout=30, what="the first booking poll")
            d.service_json("/dev/bookings", "POST", {"email": email, "eventTypeName": "Meeting", "inviteeName": ""})
            note = wait_for(
                lambda: [n for n in d.notifications() if n["summary"].startswith("New booking")],
                timeout=POLL_WAIT,
                interval=1,
                what="the booking notification",
            )[0]
            self.assertEqual(note["summary"], "New booking: Meeting")
            self.assertTrue(note["body"].startswith("Someone booked "))
            self.assertEqual(d.find_windows(visible=True), [])

            # The tray's primary click shows home at the bottom right.
            d.sni_activate()
            self.assert_at_bottom_right(d)
            d.wait_text(f"Signed in as {email}")

            # A booking link goes to the clipboard.
            d.click_ui("Meeting · 30m")
            d.wait_text("Copied: ")
            self.assertRegex(d.clipboard(), rf"^{SERVICE_ORIGIN}/book/[^/]+/meeting$")

            # Calendar, and back with Ctrl+[.
            window = d.wait_window(visible=True)
            d.click_ui("Calendar", prefix=True)
            wait_for(lambda: d.client_geometry(window)[2:] == (1040, 700), what="the calendar size")
            d.key("ctrl+bracketleft", window=None)
            d.wait_text(f"Signed in as {email}")
            wait_for(lambda: d.client_geometry(window)[2:] == (460, 660), what="the home size")

            # Another launch brings the running window forward and ends at once.
            d.request_close(window)
            wait_for(lambda: not d.is_mapped(window), what="the window to hide")
            code, _ = d.run_second_instance()
            self.assertEqual(code, 0)
            wait_for(lambda: d.is_mapped(window), what="the first window to come forward")
            self.assertTrue(app.running())
            self.quit(d, app)
            self.finish(d)


class Trouble(Journey):
    def test_session_revoked_while_hidden(self):
        email = "trouble@example.com"
        with Desktop(name="journey3", auto_consent=email) as d:
            app = self.start(d)
            self.sign_in_and_skip_setup(d, email)
            window = d.wait_window(visible=True)
            d.request_close(window)
            wait_for(lambda: not d.is_mapped(window), what="the window to hide")
            watching = f"Kestrova: watching for bookings for {email}"
            wait_for(lambda: watching in d.sni_property("ToolTip"), what="the tray to say it is watching")
            self.assertIn("'Active'", d.sni_property("Status"))

            # The service revokes the token; the next poll finds out and signs out, and says so
            # once: a notification, and the tray's tooltip and attention state.
            d.service_json("/dev/revoke", "POST", {"email": email})
            wait_for(
                lambda: d.stored_session() is None,
                timeout=POLL_WAIT,
                interval=1,
                what="the expired session to leave the keyring",
            )
            notice = {
                "summary": "Kestrova signed you out.",
                "body": "Sign in again to keep getting booking notifications.",
            }
            signed_out = lambda: [n for n in d.notifications() if n["summary"] == notice["summary"]]
            wait_for(signed_out, what="the signed-out notification")
            self.assertEqual([{k: n[k] for k in notice} for n in signed_out()], [notice])
            wait_for(lambda: "Kestrova: signed out" in d.sni_property("ToolTip"), what="the tray to say signed out")
            self.assertIn("'NeedsAttention'", d.sni_property("Status"))
            self.assertFalse(d.is_mapped(window))
            d.service_json(
                "/dev/bookings", "POST", {"email": email, "eventTypeName": "While signed out", "inviteeName": "Bo"}
            )

            # A click on the notification opens the window on the sign-in view.
            d.run(["dunstctl", "action", "0"])
            d.wait_window(visible=True)
            d.wait_text("Your session expired. Sign in again.")
            self.assertIn("Welcome to Kestrova", d.ui_text())

            # Signing in again restores home, without the wizard.
            visits = len(d.browser_visits())
            d.click_ui("Sign in with Google")
            d.wait_text(f"Signed in as {email}")
            self.remember_token(d)
            self.assertEqual(len(d.browser_visits()), visits + 1)
            self.assertNotIn("Set up Kestrova", d.ui_text())
            self.assertIsNotNone(d.stored_session())
            # Back to watching: the tray says so, and the booking made meanwhile is announced.
            wait_for(lambda: watching in d.sni_property("ToolTip"), what="the tray to say it is watching again")
            self.assertIn("'Active'", d.sni_property("Status"))
            wait_for(
                lambda: [n for n in d.notifications() if n["summary"] == "New booking: While signed out"],
                timeout=POLL_WAIT,
                interval=1,
                what="the booking made while signed out",
            )
            self.quit(d, app)
            self.finish(d)

    def test_the_page_comes_back_after_its_process_is_killed(self):
        email = "killed@example.com"
        with Desktop(name="journey5", auto_consent=email) as d:
            app = self.start(d)
            self.sign_in_and_skip_setup(d, email)
            window = d.wait_window(visible=True)
            d.request_close(window)
            wait_for(lambda: not d.is_mapped(window), what="the window to hide")

            # Killed as an out-of-memory kill would: the page is loaded again and goes on watching.
            killed = wait_for(d.web_processes, what="the page's process")
            polls = len(d.requests("/api/bookings"))
            for pid in killed:
                os.kill(pid, signal.SIGKILL)
            wait_for(
                lambda: [p for p in d.web_processes() if p not in killed],
                timeout=30,
                what="the page's process to be started again",
            )
            wait_for(lambda: len(d.requests("/api/bookings")) > polls, timeout=30, what="a booking poll after the kill")
            d.service_json(
                "/dev/bookings", "POST", {"email": email, "eventTypeName": "After the kill", "inviteeName": "Ann"}
            )
            wait_for(
                lambda: [n for n in d.notifications() if n["summary"] == "New booking: After the kill"],
                timeout=POLL_WAIT,
                interval=1,
                what="the booking notification after the kill",
            )
            self.assertFalse(d.is_mapped(window))

            # One that keeps ending (three loads again within two minutes) is left, and loaded
            # again only once the user opens the window.
            for _ in range(4):
                killed = d.web_processes()
                if not killed:
                    break
                for pid in killed:
                    os.kill(pid, signal.SIGKILL)
                wait_for(lambda: not set(d.web_processes()) & set(killed), what="the killed process to go")
                time.sleep(3)
            self.assertEqual(d.web_processes(), [])
            self.assertTrue(app.running())
            d.sni_activate()
            d.wait_window(visible=True)
            d.wait_text(f"Signed in as {email}", timeout=60)
            self.assertTrue(app.running())
            self.quit(d, app)
            self.finish(d)


class BackOnline(Journey):
    NO_CONNECTION = "Couldn't connect to the server. Check your internet connection."

    def test_a_start_without_the_service_comes_right_once_it_answers(self):
        email = "offline@example.com"
        with Desktop(name="journey6", auto_consent=email, service=False) as d:
            state = os.path.join(d.root, "service-state.json")
            d.start_service(["--state", state])
            app = self.start(d)
            self.sign_in_and_skip_setup(d, email)
            d.wait_text("1 calendar connected")
            self.quit(d, app)

            # The laptop wakes without network: the service is out of reach at start.
            d.stop_process(d.service)
            app = self.start(d)
            d.wait_text(self.NO_CONNECTION)
            text = d.ui_text()
            self.assertNotIn("47615", text)
            self.assertNotIn("1 calendar connected", text)
            d.screenshot("offline")

            # Back online: within a minute the view is the account's own, without the error.
            d.start_service(["--state", state])
            d.wait_text("1 calendar connected", timeout=POLL_WAIT)
            d.wait_gone(self.NO_CONNECTION)
            self.assertIn(f"Signed in as {email}", d.ui_text())
            self.assertIsNotNone(d.stored_session())
            self.quit(d, app)
            self.finish(d)


class LaunchAtLogin(Journey):
    def toggle(self, d):
        d.click_ui("Start Kestrova when Windows starts", role="toggle button")

    def test_switching_launch_at_login(self):
        email = "login@example.com"
        with Desktop(name="journey4", auto_consent=email) as d:
            app = self.start(d)
            self.sign_in_and_skip_setup(d, email)
            d.click_ui("Settings", prefix=True)
            d.wait_text("Keeps booking notifications and the tray icon available.")
            entry = d.autostart_entry()
            self.assertFalse(os.path.exists(entry))

            # On: the entry starts this very program, hidden.
            d.wait_switch("Start Kestrova when Windows starts", False)
            self.toggle(d)
            wait_for(lambda: os.path.exists(entry), what="the autostart entry")
            d.wait_switch("Start Kestrova when Windows starts", True)
            with open(entry) as f:
                text = f.read()
            exec_line = re.search(r"^Exec=(.*)$", text, re.M).group(1)
            self.assertEqual(exec_line, f"{os.path.realpath(KESTROVA_BIN)} --autostart")
            d.screenshot("settings")

            # Off: the entry is gone.
            self.toggle(d)
            wait_for(lambda: not os.path.exists(entry), what="the autostart entry to go")
            d.wait_switch("Start Kestrova when Windows starts", False)

            # The desktop's own start-up settings switch the entry off: Kestrova reads it as off, so
            # the next click switches it on again (rather than deleting it).
            self.toggle(d)
            wait_for(lambda: os.path.exists(entry), what="the autostart entry")
            with open(entry, "a") as f:
                f.write("Hidden=true\n")
            self.quit(d, app)
            app = self.start(d)
            d.wait_text(f"Signed in as {email}")
            d.click_ui("Settings", prefix=True)
            d.wait_text("Keeps booking notifications and the tray icon available.")
            self.toggle(d)
            wait_for(
                lambda: os.path.exists(entry) and "Hidden=true" not in open(entry).read(),
                what="the entry switched on again",
            )
            self.quit(d, app)
            self.finish(d)


if __name__ == "__main__":
    unittest.main()
