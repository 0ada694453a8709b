"""The Debian package as a user gets it: built by cpack from the build folder, checked, installed
with dpkg, the installed program started in a private desktop session, then removed again.

Installs into the machine's own /usr: it runs as root only (as CI does) and skips otherwise.
"""

import glob
import os
import re
import subprocess
import tempfile
import unittest

import kvdesk
from kvdesk import Desktop, wait_for

BUILD = os.environ.get("KESTROVA_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
ID = "io.kestrova.windows"
INSTALLED = "/usr/bin/kestrova"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def run(argv, **kw):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600, **kw)


@unittest.skipUnless(os.geteuid() == 0, "installs a package: root only")
class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="kv-package-")
        made = run(
            ["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", cls.out], cwd=BUILD
        )
        if made.returncode != 0:
            raise AssertionError(f"cpack failed:\n{made.stdout}")
        debs = glob.glob(os.path.join(cls.out, "*.deb"))
        if len(debs) != 1:
            raise AssertionError(f"cpack made {debs}")
        cls.deb = debs[0]
        listing = run(["dpkg-deb", "-c", cls.deb]).stdout
        # Paths of the files (not folders) in the package, as installed.
        cls.files = [line.split()[-1][1:] for line in listing.splitlines() if not line.startswith("d")]

    @classmethod
    def tearDownClass(cls):
        run(["dpkg", "--purge", "kestrova"])
        subprocess.run(["rm", "-rf", cls.out])

    def test_contents_checks_install_start_and_removal(self):
        # What is in it, and what is not.
        wanted = [INSTALLED, f"/usr/share/applications/{ID}.desktop", f"/usr/share/metainfo/{ID}.metainfo.xml"]
        wanted += [f"/usr/share/icons/hicolor/{s}x{s}/apps/{ID}.png" for s in ICON_SIZES]
        self.assertEqual(sorted(self.files), sorted(wanted))
        self.assertNotIn("devservice", run(["dpkg-deb", "-c", self.deb]).stdout)
        control = run(["dpkg-deb", "-f", self.deb]).stdout
        self.assertRegex(control, r"(?m)^Package: kestrova$")
        self.assertRegex(control, r"(?m)^Version: 0\.2\.2$")
        self.assertRegex(control, r"(?m)^Depends: .*libwebkit2gtk-4\.1-0")

        # Install; the entry, the metainfo and the icons pass the desktop's own checks.
        installed = run(["dpkg", "-i", self.deb])
        self.assertEqual(installed.returncode, 0, installed.stdout)
        for path in self.files:
            self.assertTrue(os.path.isfile(path), path)
        # Built with the distribution's hardening: PIE, stack canaries, fortified functions,
        # read-only relocations bound at start-up (devscripts' hardening-check, as Debian checks).
        # Control-flow protection is not among Debian 12's default flags; the libraries linked in
        # statically come without it, so the program cannot carry the marking.
        hardening = run(["hardening-check", "--nocfprotection", INSTALLED])
        self.assertEqual(hardening.returncode, 0, hardening.stdout)
        for line in (
            "Position Independent Executable: yes",
            "Stack protected: yes",
            "Fortify Source functions: yes",
            "Read-only relocations: yes",
            "Immediate binding: yes",
        ):
            self.assertIn(line, hardening.stdout)
        meta = run(["appstreamcli", "validate", "--no-net", f"/usr/share/metainfo/{ID}.metainfo.xml"])
        self.assertEqual(meta.returncode, 0, meta.stdout)
        entry = run(["desktop-file-validate", f"/usr/share/applications/{ID}.desktop"])
        self.assertEqual(entry.returncode, 0, entry.stdout)
        with open(f"/usr/share/applications/{ID}.desktop") as f:
            text = f.read()
        self.assertRegex(text, r"(?m)^Exec=kestrova$")
        self.assertRegex(text, rf"(?m)^Icon={re.escape(ID)}$")
        for size in ICON_SIZES:
            icon = f"/usr/share/icons/hicolor/{size}x{size}/apps/{ID}.png"
            self.assertEqual(run(["identify", "-format", "%w %h", icon]).stdout, f"{size} {size}", icon)

        # The installed program: window, tray item, and a launch-at-login entry that starts it.
        self.assertEqual(kvdesk.KESTROVA_BIN, INSTALLED)
        email = "package@example.com"
        with Desktop(name="package", auto_consent=email) as d:
            app = d.start_app()
            d.wait_window(visible=True, timeout=30)
            d.sni_name()
            self.assertEqual(d.sni_registrations(), [d.sni_name()])
            d.sign_in_new_account()
            # A package update replaces the program while it runs; the entry still names the
            # installed path.
            again = run(["dpkg", "-i", self.deb])
            self.assertEqual(again.returncode, 0, again.stdout)
            d.click_ui("Settings", prefix=True)
            d.wait_text("Keeps booking notifications and the tray icon available.")
            d.click_ui("Start Kestrova when Windows starts", role="toggle button")
            entry = d.autostart_entry()
            wait_for(lambda: os.path.exists(entry), what="the autostart entry")
            with open(entry) as f:
                self.assertRegex(f.read(), rf"(?m)^Exec={re.escape(INSTALLED)} --autostart$")
            d.dbusmenu_click("Quit Kestrova")
            self.assertEqual(app.wait(timeout=20), 0)

        # Removed: nothing of it is left.
        removed = run(["dpkg", "--purge", "kestrova"])
        self.assertEqual(removed.returncode, 0, removed.stdout)
        self.assertEqual([p for p in self.files if os.path.lexists(p)], [])
        self.assertNotEqual(run(["dpkg", "-s", "kestrova"]).returncode, 0)


if __name__ == "__main__":
    unittest.main()
