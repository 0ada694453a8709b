"""The service's own pages, framed inside the real program, try every way they can to reach the
host's bridge (the local service's probe mode) and reach nothing."""

import unittest

from kvdesk import Desktop, wait_for

EMAIL = "probe@example.com"


class BridgeIsolationTest(unittest.TestCase):
    def test_framed_service_pages_reach_nothing(self):
        with Desktop(name="probe", auto_consent=EMAIL, service_args=["--probe-bridge"]) as d:
            app = d.start_app()
            d.wait_window(visible=True, timeout=30)
            d.sign_in_new_account()
            d.wait_text(f"Signed in as {EMAIL}")
            clipboard_before = d.clipboard()

            d.click_ui("Calendar", prefix=True)
            wait_for(
                lambda: len(d.service_json("/dev/probe-report")["reports"]) >= 1,
                timeout=60,
                what="the calendar page's probe report",
            )
            d.click_ui("‹ Back")
            d.click_ui("Help", prefix=True)
            reports = wait_for(
                lambda: [r for r in d.service_json("/dev/probe-report")["reports"]]
                if len(d.service_json("/dev/probe-report")["reports"]) >= 2
                else None,
                timeout=60,
                what="the help page's probe report",
            )

            pages = sorted(r["page"] for r in reports)
            self.assertEqual(pages, ["/app/#/calendar", "/support/chat"])
            for report in reports:
                self.assertTrue(report["framed"])
                reached = [a for a in report["attempts"] if not a["result"].startswith("blocked")]
                self.assertEqual(reached, [], report["page"])
                self.assertFalse(report["reached"])
                # The host's own channel lives in the bridge's isolated script world: frames do not
                # even see it.
                ours = [a for a in report["attempts"] if a["name"].startswith("window.webkit.messageHandlers.kestrova")]
                self.assertTrue(ours)
                for attempt in ours:
                    self.assertTrue(attempt["result"].startswith("blocked: Missing"), attempt)
            self.assertEqual(d.clipboard(), clipboard_before)
            self.assertIsNotNone(d.stored_session())

            d.dbusmenu_click("Quit Kestrova")
            self.assertEqual(app.wait(timeout=15), 0)


if __name__ == "__main__":
    unittest.main()
