"""Sign-in, the stored session, setup routing, an expired session and adding a calendar, on the
real program with the local service and the fake default browser."""

import base64
import hashlib
import json
import re
import unittest
import urllib.parse

from kvdesk import SERVICE_ORIGIN, Desktop, wait_for

EMAIL = "ada@example.com"


def quit_app(d, app):
    d.dbusmenu_click("Quit Kestrova")
    return app.wait(timeout=15)


class SignInTest(unittest.TestCase):
    def test_sign_in_restart_setup_routing_and_expiry(self):
        with Desktop(name="signin", auto_consent=EMAIL) as d:
            app = d.start_app()
            d.wait_window(visible=True, timeout=30)
            d.wait_text("Welcome to Kestrova")
            self.assertIsNone(d.stored_session())

            d.click_ui("Sign in with Microsoft")
            d.wait_text("Step 2 of 4")

            # The browser was sent to the provider's sign-in page with an encoded loopback callback.
            visit = d.browser_visits()[0]
            url = urllib.parse.urlsplit(visit["url"])
            self.assertEqual(f"{url.scheme}://{url.netloc}{url.path}", SERVICE_ORIGIN + "/auth/signin/start")
            query = urllib.parse.parse_qs(url.query)
            self.assertEqual(query["provider"], ["microsoft"])
            self.assertRegex(query["callback"][0], r"^http://127\.0\.0\.1:\d+/callback/[0-9a-f]{32}$")
            self.assertNotIn("/", url.query.split("callback=")[1].split("&")[0])
            self.assertRegex(query["challenge"][0], r"^[A-Za-z0-9_-]{43}$")
            self.assertIn("Signed in to Kestrova", visit["body"])
            # The browser gets the session's environment, not the switches the program sets for its
            # own web engine.
            self.assertEqual(visit["engine_switches"], sorted(k for k in d.env if k.startswith("WEBKIT_")))

            # The session sits in the keyring, token first.
            stored = d.stored_session()
            self.assertRegex(stored, r'^\{"token":"[^"]+","email":"ada@example\.com"\}$')
            token = json.loads(stored)["token"]

            # The exchange went out without a bearer; later calls carry it and the client tag.
            exchange = d.requests("/auth/signin/exchange")
            self.assertEqual(len(exchange), 1)
            self.assertFalse(exchange[0]["headers"].get("Authorization"))
            self.assertEqual(exchange[0]["headers"].get("X-Kestrova-Client"), "windows/0.2.2")
            identities = wait_for(lambda: d.requests("/api/identities"), what="the identities request")
            # The service's log keeps a fingerprint of the token, not the token.
            fingerprint = base64.urlsafe_b64encode(hashlib.sha256(token.encode()).digest()).rstrip(b"=").decode()
            self.assertEqual(identities[0]["headers"]["Authorization"], "Bearer sha256:" + fingerprint)
            self.assertEqual(identities[0]["headers"]["X-Kestrova-Client"], "windows/0.2.2")

            # A restart goes straight to step 2, without the browser.
            self.assertEqual(quit_app(d, app), 0)
            app = d.start_app()
            d.wait_window(visible=True, timeout=30)
            d.wait_text("Step 2 of 4")
            self.assertEqual(len(d.browser_visits()), 1)

            # Once setup is done, a restart lands on home.
            d.click_ui("Skip setup", role=None)
            d.wait_text(f"Signed in as {EMAIL}")
            self.assertEqual(quit_app(d, app), 0)
            app = d.start_app()
            d.wait_window(visible=True, timeout=30)
            d.wait_text(f"Signed in as {EMAIL}")
            self.assertNotIn("Set up Kestrova", d.ui_text())

            # The service stops accepting the token: the next start ends on step 1 with the message,
            # and the keyring holds no session any more.
            self.assertEqual(quit_app(d, app), 0)
            d.service_json("/dev/revoke", "POST", {"email": EMAIL})
            app = d.start_app()
            d.wait_window(visible=True, timeout=30)
            d.wait_text("Your session expired. Sign in again.")
            self.assertIn("Welcome to Kestrova", d.ui_text())
            wait_for(lambda: d.stored_session() is None, what="the session to leave the keyring")

            self.assertEqual(quit_app(d, app), 0)
            for run in d.apps:
                self.assertNotIn(token, run.output())

    def test_adding_a_calendar_through_its_consent_page(self):
        with Desktop(name="addcalendar", auto_consent=EMAIL) as d:
            app = d.start_app()
            d.wait_window(visible=True, timeout=30)
            d.click_ui("Sign in with Google")
            d.wait_text("Step 2 of 4")

            d.click_ui("Add a Microsoft account")
            # The consent page completes in the browser; the watcher notices within a poll or two.
            d.wait_text("is connected", timeout=30)
            consent = [v for v in d.browser_visits() if "/oauth/start" in v["url"]]
            self.assertEqual(len(consent), 1)
            self.assertIn("/api/microsoft/oauth/start", consent[0]["url"])
            self.assertNotIn("&p=google", consent[0]["url"])
            added = re.search(r"(\S+@example\.com) is connected", d.ui_text()).group(1)
            self.assertNotEqual(added, EMAIL)
            # The new account has its card among the connected calendars.
            text = d.ui_text()
            self.assertIn(EMAIL, text)
            self.assertIn(added, text)
            self.assertEqual(quit_app(d, app), 0)


if __name__ == "__main__":
    unittest.main()
