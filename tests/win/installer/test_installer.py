"""The Windows installer under Wine, each group in a fresh prefix of its own: a silent install
(files, Start menu shortcut, "Apps & features" entry, the WebView2 runtime check), the installed
program (window at the bottom right, tray icon), an update over the running program that keeps
the session, the data and launch at login, and removal with and without the user's data; bad
input: a broken install repaired, a read-only install folder, install folders other users can change
or that belong to another user, a new folder in a place everyone may write to, the runtime check's
keys (the installer asks the installed program); a release signed with a throwaway certificate, and one without.

Environment: KV_WIN_INSTALLER (the built installer), KV_MAKE_INSTALLER (makes one of another
version), KV_VERSION, KV_PUBLISHER, KV_WIN_EXE, KV_WIN_PROBE, KV_WIN_CREDENTIAL, KV_TEST_DISPLAYS.
"""

import glob
import os
import re
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

from test_shell_e2e import ShellTestCase, toast_activator
from winedesk import wait_for

HERE = os.path.dirname(os.path.abspath(__file__))

VERSION = os.environ["KV_VERSION"]
PUBLISHER = os.environ["KV_PUBLISHER"]
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrova"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
APPROVED_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
ACTIVATOR_KEY = rf"HKCU\Software\Classes\CLSID\{toast_activator()}"
CREDENTIAL = "session.io.kestrova.windows"
NO_RUNTIME = "the Microsoft Edge WebView2 Runtime is not installed"


def later_version(steps):
    """The built version with its last number `steps` higher."""
    major, minor, patch = VERSION.split(".")
    return f"{major}.{minor}.{int(patch) + steps}"


class InstallerTestCase(ShellTestCase):
    @classmethod
    def setUpClass(cls):
        # A fresh prefix: nothing of an earlier test's Kestrova in it.
        os.environ.pop("KV_WINE_TEMPLATE_PREFIX", None)
        # On a busy machine the display's window manager now and then does not come up: once more.
        try:
            super().setUpClass()
        except TimeoutError:
            super().setUpClass()
        d = cls.desk
        users = [
            u
            for u in glob.glob(os.path.join(d.env["WINEPREFIX"], "drive_c", "users", "*"))
            if os.path.basename(u) != "Public"
        ]
        cls.user = users[0]
        cls.win_user = "C:\\users\\" + os.path.basename(cls.user)
        cls.install_dir = os.path.join(cls.user, "AppData", "Local", "Programs", "Kestrova")
        cls.win_install_dir = cls.win_user + r"\AppData\Local\Programs\Kestrova"
        cls.data_dir = os.path.join(cls.user, "AppData", "Local", "io.kestrova.windows")
        cls.shortcut = os.path.join(
            cls.user, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs", "Kestrova.lnk"
        )

    def setUp(self):
        self.d = self.desk  # the program keeps running from one step to the next

    # ---- helpers ---------------------------------------------------------------------------

    def run_windows(self, argv, timeout=180):
        """Runs a Windows program to its end: (exit code, stdout + stderr)."""
        with tempfile.TemporaryFile(dir=self.d.root) as out:
            proc = subprocess.run(
                ["wine"] + argv,
                env=self.d.env,
                stdout=out,
                stderr=subprocess.STDOUT,
                stdin=subprocess.DEVNULL,
                timeout=timeout,
            )
            out.seek(0)
            return proc.returncode, out.read().decode(errors="replace")

    def windows_path(self, path):
        return "Z:" + path.replace("/", "\\")

    def make_installer(self, name, version=VERSION, env=None):
        """Builds an installer of `version` in the test's folder: (its path, what the build said)."""
        out = os.path.join(self.d.root, name)
        proc = subprocess.run(
            ["sh", os.environ["KV_MAKE_INSTALLER"], version, out], env=env, capture_output=True, text=True, timeout=300
        )
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return out, proc.stderr

    def install(self, installer=None, args=("/S",)):
        return self.run_windows([installer or os.environ["KV_WIN_INSTALLER"]] + list(args))

    def uninstall(self, *args):
        # The uninstaller copies itself away and returns at once; run that copy ourselves so the
        # removal has ended when it returns (_?= names the folder to remove).
        copy = os.path.join(self.d.root, "uninstall-copy.exe")
        shutil.copyfile(os.path.join(self.install_dir, "uninstall.exe"), copy)
        return self.run_windows([copy, "/S"] + list(args) + ["_?=" + self.win_install_dir])

    def reg_values(self, key, view=None):
        """{name: (type, data)} of a key, or None when it does not exist."""
        argv = ["reg", "query", key] + ([f"/reg:{view}"] if view else [])
        code, out = self.run_windows(argv, timeout=60)
        if code != 0:
            return None
        values = {}
        for line in out.splitlines():
            m = re.match(r"^\s{4}(\S.*?)\s{4}(REG_\w+)\s{4}(.*)$", line)
            if m:
                values[m.group(1)] = (m.group(2), m.group(3).rstrip("\r"))
        return values

    def reg_set(self, key, name, data, kind="REG_SZ", view=None):
        argv = ["reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f"] + ([f"/reg:{view}"] if view else [])
        code, out = self.run_windows(argv, timeout=60)
        self.assertEqual(code, 0, out)

    def reg_delete_key(self, key, view=None):
        self.run_windows(["reg", "delete", key, "/f"] + ([f"/reg:{view}"] if view else []), timeout=60)

    def credential(self):
        code, out = self.run_windows([os.environ["KV_WIN_CREDENTIAL"], "read", CREDENTIAL], timeout=60)
        m = re.search(r'\{"found":(true|false)(?:,"secret":"(.*)")?\}', out)
        self.assertIsNotNone(m, out)
        return m.group(2) if m.group(1) == "true" else None

    def set_credential(self, secret):
        code, out = self.run_windows([os.environ["KV_WIN_CREDENTIAL"], "write", CREDENTIAL, secret], timeout=60)
        self.assertEqual(code, 0, out)

    def store_local_data(self):
        """A file where the web view keeps the page's local storage."""
        folder = os.path.join(self.data_dir, "EBWebView", "Default", "Local Storage", "leveldb")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "000003.log")
        with open(path, "w") as f:
            f.write("kestrova local storage")
        return path

    def kestrova_processes(self):
        """Linux pids of the Windows processes running the installed kestrova.exe."""
        out = subprocess.run(["ps", "-eo", "pid=,args="], capture_output=True, text=True).stdout
        # Started from Linux a process shows its Unix path, started by Windows its Windows path.
        return [
            int(line.split(None, 1)[0])
            for line in out.splitlines()
            if "programs\\kestrova\\kestrova.exe" in line.lower().replace("/", "\\")
        ]

    def assert_installed(self, version=VERSION):
        exe = os.path.join(self.install_dir, "kestrova.exe")
        with open(exe, "rb") as a, open(os.environ["KV_WIN_EXE"], "rb") as b:
            self.assertTrue(a.read() == b.read(), "the installed program is the built one")
        self.assertTrue(os.path.isfile(os.path.join(self.install_dir, "uninstall.exe")))
        # Only the user may write there: the prefix's folder, never one opened up by the installer.
        self.assertFalse(os.stat(self.install_dir).st_mode & (stat.S_IWGRP | stat.S_IWOTH))
        self.assertTrue(os.path.isfile(self.shortcut), self.shortcut)
        with open(self.shortcut, "rb") as f:
            link = f.read()
        target = self.win_install_dir + "\\kestrova.exe"
        self.assertTrue(target.encode() in link or target.encode("utf-16-le") in link, "the shortcut's target")
        entry = self.reg_values(UNINSTALL_KEY)
        self.assertIsNotNone(entry, "the Apps & features entry")
        expected = {
            "DisplayName": ("REG_SZ", "Kestrova"),
            "DisplayVersion": ("REG_SZ", version),
            "Publisher": ("REG_SZ", PUBLISHER),
            "DisplayIcon": ("REG_SZ", self.win_install_dir + "\\kestrova.exe,0"),
            "InstallLocation": ("REG_SZ", self.win_install_dir),
            "UninstallString": ("REG_SZ", '"' + self.win_install_dir + '\\uninstall.exe"'),
            "QuietUninstallString": ("REG_SZ", '"' + self.win_install_dir + '\\uninstall.exe" /S'),
            "NoModify": ("REG_DWORD", "0x1"),
            "NoRepair": ("REG_DWORD", "0x1"),
        }
        for name, value in expected.items():
            self.assertEqual(entry.get(name), value, name)
        # The size in KiB: the folder's two files.
        size_kib = (
            sum(os.path.getsize(os.path.join(self.install_dir, f)) for f in ("kestrova.exe", "uninstall.exe")) // 1024
        )
        self.assertEqual(entry["EstimatedSize"][0], "REG_DWORD")
        self.assertLessEqual(abs(int(entry["EstimatedSize"][1], 16) - size_kib), 2, entry["EstimatedSize"])

    def assert_removed(self):
        self.assertFalse(
            os.path.exists(self.install_dir), os.listdir(self.install_dir) if os.path.isdir(self.install_dir) else ""
        )
        self.assertFalse(os.path.exists(self.shortcut))
        self.assertIsNone(self.reg_values(UNINSTALL_KEY))
        self.assertNotIn("Kestrova", self.reg_values(RUN_KEY) or {})
        self.assertNotIn("Kestrova", self.reg_values(APPROVED_KEY) or {})
        self.assertEqual(self.kestrova_processes(), [])

    def start_installed(self):
        app = self.d.start(exe=os.path.join(self.install_dir, "kestrova.exe"))
        wait_for(
            lambda: self.d.handover_window()["found"] or not app.running(),
            timeout=60,
            interval=0.5,
            what="the hand-over window",
        )
        self.assertTrue(app.running(), app.output())
        self.d.wait_tray()
        return app


class Lifecycle(InstallerTestCase):
    """One user's Kestrova from the first install to its removal, step by step (in name order)."""

    def test_1_silent_install_puts_the_program_shortcut_and_entry_in_place(self):
        self.assertFalse(os.path.exists(self.install_dir))
        code, out = self.install()
        self.assertEqual(code, 0, out)
        self.assert_installed()
        # No runtime in this prefix: the silent install says so and completes.
        self.assertIn(NO_RUNTIME, out)
        self.assertNotIn("Kestrova", self.reg_values(RUN_KEY) or {}, "launch at login stays off")

    def test_2_the_installed_program_runs_at_the_bottom_right_with_its_tray_icon(self):
        type(self).app = self.start_installed()
        window = self.d.wait_main_window(visible=True)
        self.assert_bottom_right(window)
        type(self).first_pid = window["pid"]
        # The copy the Start menu starts is the one clicks on its toasts come back to.
        server = self.reg_values(ACTIVATOR_KEY + r"\LocalServer32")
        self.assertEqual(list((server or {}).values()), [("REG_SZ", f'"{self.win_install_dir}\\kestrova.exe"')])

    def test_3_update_over_the_running_program_keeps_the_session_data_and_launch_at_login(self):
        # The user's state: a session, the page's local storage, and launch at login turned on by a
        # copy run from the downloads folder (written as the program's command writes it).
        self.set_credential('{"token":"kept"}')
        stored = self.store_local_data()
        downloads = self.win_user + r"\Downloads\kestrova.exe"
        self.reg_set(RUN_KEY, "Kestrova", f'"{downloads}" --autostart')
        self.reg_set(APPROVED_KEY, "Kestrova", "020000000000000000000000", kind="REG_BINARY")

        next_version = later_version(1)
        newer, _ = self.make_installer("kestrova-next-setup.exe", next_version)
        code, out = self.install(newer)
        self.assertEqual(code, 0, out)

        # The running one was asked to end and ended cleanly, with its tray icon gone.
        self.assertEqual(self.app.proc.wait(timeout=60), 0, self.app.output())
        self.assert_installed(version=next_version)
        # The new one runs, shows its window at the bottom right and its tray icon.
        window = self.d.wait_main_window(visible=True, timeout=60)
        self.assertNotEqual(window["pid"], self.first_pid)
        self.assert_bottom_right(window)
        self.d.wait_tray()
        self.assertEqual(len(self.kestrova_processes()), 1)

        self.assertEqual(self.credential(), '{"token":"kept"}')
        self.assertTrue(os.path.isfile(stored))
        run = self.reg_values(RUN_KEY)
        self.assertEqual(run.get("Kestrova"), ("REG_SZ", f'"{self.win_install_dir}\\kestrova.exe" --autostart'))
        self.assertIn("Kestrova", self.reg_values(APPROVED_KEY) or {})

    def test_4_an_update_while_hidden_in_the_tray_starts_the_new_one_hidden_too(self):
        window = self.d.wait_main_window(visible=True)
        xs = self.d.x_windows("Kestrova")
        self.d.run(["wmctrl", "-i", "-c", hex(xs[0])])  # the title bar's close button hides it
        self.d.wait_main_window(visible=False)
        old_pid = window["pid"]

        next_version = later_version(2)
        newer, _ = self.make_installer("kestrova-after-next-setup.exe", next_version)
        code, out = self.install(newer)
        self.assertEqual(code, 0, out)
        self.assert_installed(version=next_version)
        # The new one runs in the tray, its window hidden as the old one's was.
        wait_for(
            lambda: self.d.handover_window()["found"] and self.d.main_window().get("pid") not in (None, old_pid),
            timeout=60,
            what="the new program running",
        )
        self.d.wait_tray()
        time.sleep(3)  # a window shown at start would be up by now
        self.assertFalse(self.d.main_window()["visible"])
        self.assertEqual(len(self.kestrova_processes()), 1)

    def test_5_silent_uninstall_while_hidden_in_the_tray_ends_it_first_and_keeps_the_users_data(self):
        window = self.d.main_window()
        self.assertFalse(window["visible"], "hidden in the tray since the update")
        self.assertTrue(self.d.handover_window()["found"], "still running in the tray")
        self.assertTrue(window["found"])

        code, out = self.uninstall()
        self.assertEqual(code, 0, out)
        self.assertFalse(self.d.handover_window()["found"], "the program has ended")
        wait_for(lambda: not self.d.tray_window(), timeout=30, what="the tray icon gone")
        self.assert_removed()
        self.assertIsNone(self.reg_values(ACTIVATOR_KEY), "the toast activator's registration is gone")
        self.assertEqual(self.credential(), '{"token":"kept"}')
        self.assertTrue(os.path.isdir(self.data_dir))

    def test_6_uninstall_with_the_removal_option_takes_the_session_and_data_too(self):
        code, out = self.install()
        self.assertEqual(code, 0, out)
        self.assert_installed()
        self.assertEqual(self.credential(), '{"token":"kept"}', "a reinstall finds the session")

        # The web view's processes still hold a file of the data folder for a moment after the
        # program has ended: the removal waits for them to let go.
        stored = self.store_local_data()
        holder = subprocess.Popen(
            ["wine", self.d.probe_exe, "hold", self.windows_path(stored), "4000"],
            env=self.d.env,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            text=True,
        )
        try:
            self.assertIn('"held":true', holder.stdout.readline())
            code, out = self.uninstall("/REMOVEDATA")
        finally:
            holder.wait(timeout=60)
        self.assertEqual(code, 0, out)
        self.assert_removed()
        self.assertIsNone(self.credential())
        self.assertFalse(os.path.exists(self.data_dir))


def make_read_only(folder, on):
    """A folder nobody may write into; root passes permission bits, so there it is immutable."""
    if os.geteuid() == 0:
        subprocess.run(["chattr", "+i" if on else "-i", folder], check=True)
    else:
        os.chmod(folder, 0o555 if on else 0o755)


class BadInput(InstallerTestCase):
    def tearDown(self):
        if os.path.isdir(self.install_dir):
            make_read_only(self.install_dir, False)

    def test_an_install_over_a_broken_install_repairs_it(self):
        code, out = self.install()
        self.assertEqual(code, 0, out)
        os.remove(os.path.join(self.install_dir, "kestrova.exe"))
        os.remove(self.shortcut)
        self.assertIsNotNone(self.reg_values(UNINSTALL_KEY), "the entry is left")

        code, out = self.install()
        self.assertEqual(code, 0, out)
        self.assert_installed()
        code, out = self.uninstall()
        self.assertEqual(code, 0, out)
        self.assert_removed()

    def test_a_read_only_install_folder_gets_a_clear_message_and_nothing_is_installed(self):
        os.makedirs(self.install_dir)
        make_read_only(self.install_dir, True)
        code, out = self.install()
        self.assertEqual(code, 2, out)
        self.assertIn("cannot be installed: the folder " + self.win_install_dir + " cannot be written to", out)
        self.assertEqual(os.listdir(self.install_dir), [])
        self.assertFalse(os.path.exists(self.shortcut))
        self.assertIsNone(self.reg_values(UNINSTALL_KEY))
        make_read_only(self.install_dir, False)
        os.rmdir(self.install_dir)

    def assert_nothing_installed(self, folder, before):
        self.assertEqual(sorted(os.listdir(folder)), before)
        self.assertFalse(os.path.exists(self.shortcut))
        self.assertIsNone(self.reg_values(UNINSTALL_KEY))

    def test_a_folder_someone_else_can_change_is_refused_before_anything_is_touched(self):
        # Wine reads a folder's permissions from its mode and owner: a folder every local user may
        # write to is open to them; one another (Linux) user owns is theirs.
        cases = [
            (
                "others may write",
                0o777,
                None,
                "other users of this computer can change the folder {}. Choose a folder only you can change",
            ),
            (
                "others may write, with a planted file",
                0o757,
                "version.dll",
                "other users of this computer can change the folder {}. Choose a folder only you can change",
            ),
            ("another user's", 0o755, "owner", "the folder {} belongs to another user. Choose a folder of your own"),
        ]
        for what, mode, extra, message in cases:
            with self.subTest(what):
                if extra == "owner" and os.geteuid() != 0:
                    self.skipTest("giving a folder to another user needs root")
                folder = os.path.join(self.d.root, "shared-" + str(mode) + "-" + (extra or "none").replace(".", "-"))
                os.makedirs(folder)
                if extra == "owner":
                    os.chown(folder, 65534, 65534)  # nobody
                elif extra:
                    with open(os.path.join(folder, extra), "w") as f:
                        f.write("planted")
                os.chmod(folder, mode)
                before = sorted(os.listdir(folder))
                code, out = self.install(args=("/S", "/D=" + self.windows_path(folder)))
                self.assertEqual(code, 2, out)
                self.assertIn("Kestrova cannot be installed: " + message.format(self.windows_path(folder)), out)
                self.assert_nothing_installed(folder, before)

    def test_a_new_folder_where_everyone_may_write_is_made_for_this_user_alone(self):
        # Like C:\ on Windows, which lets every signed-in user add folders: what the installer makes
        # there gets a list of its own (this user, the system, the administrators), which Wine keeps
        # as a mode that gives the others nothing.
        shared = os.path.join(self.d.root, "everyones")
        os.makedirs(shared)
        os.chmod(shared, 0o777)
        folder = os.path.join(shared, "Kestrova")
        code, out = self.install(args=("/S", "/D=" + self.windows_path(folder)))
        self.assertEqual(code, 0, out)
        self.assertTrue(os.path.isfile(os.path.join(folder, "kestrova.exe")))
        mode = os.stat(folder).st_mode
        self.assertEqual(mode & (stat.S_IRWXO | stat.S_IWGRP), 0, oct(mode))
        entry = self.reg_values(UNINSTALL_KEY)
        self.assertEqual(entry.get("InstallLocation"), ("REG_SZ", self.windows_path(folder)))
        # An update into the same folder passes its own check.
        code, out = self.install(args=("/S", "/D=" + self.windows_path(folder)))
        self.assertEqual(code, 0, out)

        copy = os.path.join(self.d.root, "uninstall-copy.exe")
        shutil.copyfile(os.path.join(folder, "uninstall.exe"), copy)
        code, out = self.run_windows([copy, "/S", "_?=" + self.windows_path(folder)])
        self.assertEqual(code, 0, out)
        self.assertFalse(os.path.exists(folder))
        self.assertIsNone(self.reg_values(UNINSTALL_KEY))

    def test_the_installer_accepts_exactly_the_runtimes_the_program_accepts(self):
        stable = r"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
        beta = r"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
        canary = r"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"
        state, client = r"SOFTWARE\Microsoft\EdgeUpdate\ClientState", r"SOFTWARE\Microsoft\EdgeUpdate\Clients"
        version, old = "120.0.2210.91", "80.0.361.0"
        drive_c = os.path.join(self.d.env["WINEPREFIX"], "drive_c")
        runtimes = r"C:\kv-runtimes"
        cases = [
            # (what, [(key, value name, data, registry view)], version folder given a client DLL, found)
            (
                "all users, stable, client state",
                [(rf"HKLM\{state}\{stable}", "EBWebView", rf"{runtimes}\{version}", "32")],
                version,
                True,
            ),
            (
                "this user, canary, client state",
                [(rf"HKCU\{state}\{canary}", "EBWebView", rf"{runtimes}\{version}", None)],
                version,
                True,
            ),
            (
                "all users, stable's client key and its location",
                [
                    (rf"HKLM\{client}\{stable}", "pv", version, "32"),
                    (rf"HKLM\{client}\{stable}", "location", runtimes, "32"),
                ],
                version,
                True,
            ),
            (
                "a version folder without the client DLL",
                [(rf"HKCU\{state}\{stable}", "EBWebView", rf"{runtimes}\{version}", None)],
                None,
                False,
            ),
            (
                "a version older than the program supports",
                [(rf"HKCU\{state}\{stable}", "EBWebView", rf"{runtimes}\{old}", None)],
                old,
                False,
            ),
            (
                "beta's client key: only stable's is read",
                [
                    (rf"HKCU\{client}\{beta}", "pv", version, None),
                    (rf"HKCU\{client}\{beta}", "location", runtimes, None),
                ],
                version,
                False,
            ),
            (
                "all users in the 64-bit view only",
                [(rf"HKLM\{state}\{stable}", "EBWebView", rf"{runtimes}\{version}", "64")],
                version,
                False,
            ),
            ("a version of zeros", [(rf"HKCU\{client}\{stable}", "pv", "0.0.0.0", None)], None, False),
        ]
        for what, values, dll_version, found in cases:
            with self.subTest(what):
                folder = os.path.join(drive_c, "kv-runtimes")
                if dll_version:
                    dll = os.path.join(folder, dll_version, "EBWebView", "x64")
                    os.makedirs(dll)
                    with open(os.path.join(dll, "EmbeddedBrowserWebView.dll"), "wb") as f:
                        f.write(b"MZ not a library")
                for key, name, data, view in values:
                    self.reg_set(key, name, data, view=view)
                try:
                    code, out = self.install()
                    self.assertEqual(code, 0, out)
                    self.assertTrue(os.path.isfile(os.path.join(self.install_dir, "kestrova.exe")))
                    if found:
                        self.assertNotIn(NO_RUNTIME, out)
                    else:
                        self.assertIn(NO_RUNTIME, out)
                finally:
                    for key, _, _, view in values:
                        self.reg_delete_key(key, view=view)
                    shutil.rmtree(folder, ignore_errors=True)


def make_certificate(folder):
    """A throwaway code-signing certificate: (PKCS#12 file, its password file, the certificate)."""
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    password, p12 = os.path.join(folder, "password"), os.path.join(folder, "signer.p12")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-keyout", key, "-out", cert]
        + ["-subj", "/CN=Kestrova test signer", "-addext", "extendedKeyUsage=codeSigning"],
        check=True,
        capture_output=True,
    )
    with open(password, "w") as f:
        f.write(os.urandom(12).hex())
    subprocess.run(
        ["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", p12, "-passout", "file:" + password],
        check=True,
        capture_output=True,
    )
    os.remove(key)
    return p12, password, cert


class Signing(InstallerTestCase):
    """A release signed with a certificate: the installer, the program and the uninstaller it puts in
    place all carry a SHA-256 Authenticode signature that verifies; without a certificate nothing is
    signed and the build says so."""

    def verify(self, path, cert):
        proc = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", path], capture_output=True, text=True)
        return proc.returncode == 0, proc.stdout + proc.stderr

    def test_a_release_with_a_certificate_is_signed_through_and_through(self):
        folder = tempfile.mkdtemp(dir=self.d.root)
        p12, password, cert = make_certificate(folder)
        env = dict(os.environ, KESTROVA_SIGN_PKCS12=p12, KESTROVA_SIGN_PASSWORD_FILE=password)
        installer, said = self.make_installer("kestrova-signed-setup.exe", env=env)
        with open(password) as f:
            self.assertNotIn(f.read(), said, "the password is never printed")
        ok, out = self.verify(installer, cert)
        self.assertTrue(ok, out)
        self.assertIn("sha256", out.lower())

        code, out = self.install(installer)
        self.assertEqual(code, 0, out)
        for name in ("kestrova.exe", "uninstall.exe"):
            with self.subTest(name):
                ok, out = self.verify(os.path.join(self.install_dir, name), cert)
                self.assertTrue(ok, out)
        # The build's own program stays the unsigned, reproducible one.
        ok, _ = self.verify(os.environ["KV_WIN_EXE"], cert)
        self.assertFalse(ok)

        # One changed byte in the program's code and its signature no longer holds.
        tampered = os.path.join(folder, "tampered.exe")
        shutil.copyfile(os.path.join(self.install_dir, "kestrova.exe"), tampered)
        with open(tampered, "r+b") as f:
            f.seek(4096)
            byte = f.read(1)
            f.seek(4096)
            f.write(bytes([byte[0] ^ 0xFF]))
        ok, out = self.verify(tampered, cert)
        self.assertFalse(ok, out)

        code, out = self.uninstall()
        self.assertEqual(code, 0, out)

    def test_without_a_certificate_nothing_is_signed_and_the_build_says_so(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("KESTROVA_SIGN_")}
        installer, said = self.make_installer("kestrova-unsigned-setup.exe", env=env)
        self.assertIn("not signed", said)
        proc = subprocess.run(["osslsigncode", "verify", "-in", installer], capture_output=True, text=True)
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn("No signature found", proc.stdout + proc.stderr)

    def test_a_certificate_without_its_password_file_stops_the_build(self):
        folder = tempfile.mkdtemp(dir=self.d.root)
        p12, _, _ = make_certificate(folder)
        env = dict(os.environ, KESTROVA_SIGN_PKCS12=p12)
        env.pop("KESTROVA_SIGN_PASSWORD_FILE", None)
        out = os.path.join(self.d.root, "kestrova-half-signed-setup.exe")
        proc = subprocess.run(
            ["sh", os.environ["KV_MAKE_INSTALLER"], VERSION, out], env=env, capture_output=True, text=True
        )
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn("KESTROVA_SIGN_PASSWORD_FILE", proc.stderr)
        self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
