#!/usr/bin/env python3
"""Links that another user puts into folders the elevated setup and uninstaller write to.

A Unix symbolic link made from the Linux side stands in for a junction: Windows programs under
Wine follow it as a folder. Each case puts someone else's files behind such a link, with the
names of files the product records, and checks that no run deletes or overwrites them:

- a recorded plug-in folder swapped for a link: neither the next setup run nor the uninstaller
  removes what is behind it, the record keeps the entries, and once the folder is back the
  uninstaller removes them;
- a detected host's plug-in folder that is a link: that target fails, with the reason;
- the folder of a target installed before, which the next run chooses again, swapped for a
  link: that target fails in the same way;
- a folder the user names that is a link: followed once and logged; below it nothing is;
- "/LOG=" through a linked folder, a link in the file's place or a second name of someone else's
  file (a hard link): a command-line error.

usage: test_links.py WINE_RUN Install.exe Uninstall.exe     (WINEPREFIX must be set)
"""

import os
import re
import shutil
import subprocess
import sys
import unittest

WINE_RUN = INSTALL = UNINSTALL = None
ROOT = "C:\\links-test"
HOST_KEY = r"HKLM\SOFTWARE\Autodesk\3dsMax\13.0"
TOOLBOX = r"C:\Program Files (x86)\Ostrel\OstrelBox2011"
PAYLOAD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "payload")
# 3ds Max 2011 in the setup's own (32-bit) view is target 5, which installs this folder.
TARGET, ARCHIVE_FOLDER = 5, "3DSMax2010"
REFUSED = "junction or symbolic link"


def unix(windows):
    drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
    assert windows[:3].upper() == "C:\\", windows
    return os.path.join(drive_c, *[p for p in windows[3:].split("\\") if p])


def run(*args, timeout=240):
    return subprocess.run([WINE_RUN] + list(args), capture_output=True, timeout=timeout,
                          env=dict(os.environ, WINEDEBUG=os.environ.get("WINEDEBUG", "-all")))


def reg(*args):
    return run("reg", *args, timeout=120)


def snapshot(folder):
    """Every file below the folder with its bytes, by relative path."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


class Links(unittest.TestCase):
    def setUp(self):
        self.forget()
        os.makedirs(unix(ROOT + "\\logs"))
        # Real Windows has 32-bit Program Files in the 32-bit view; Wine's prefix lacks it.
        self.assertEqual(reg("add", r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion", "/v",
                             "ProgramFilesDir", "/t", "REG_SZ", "/d", r"C:\Program Files (x86)",
                             "/reg:32", "/f").returncode, 0)

    def tearDown(self):
        self.forget()

    def forget(self):
        for view in ("/reg:32", "/reg:64"):
            reg("delete", r"HKLM\SOFTWARE\Autodesk", view, "/f")
            reg("delete", r"HKLM\SOFTWARE\Ostrel", view, "/f")
        reg("delete", r"HKCU\Software\Ostrel", "/f")
        reg("delete", r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\OstrelBox2011",
            "/reg:32", "/f")
        for folder in (ROOT, r"C:\Program Files (x86)\Ostrel"):
            path = unix(folder)
            if os.path.islink(path):
                os.unlink(path)
            shutil.rmtree(path, ignore_errors=True)

    def seed_host(self, folder):
        self.assertEqual(reg("add", HOST_KEY, "/v", "Installdir", "/t", "REG_SZ", "/d", folder,
                             "/reg:32", "/f").returncode, 0)

    def theirs(self, name):
        """A folder of someone else's files, named like the files the target installs."""
        folder = unix(ROOT + "\\" + name)
        os.makedirs(folder)
        for entry in os.listdir(os.path.join(PAYLOAD, ARCHIVE_FOLDER)):
            with open(os.path.join(folder, entry), "wb") as f:
                f.write(b"not the setup's: " + entry.encode())
        with open(os.path.join(folder, "sentinel.txt"), "wb") as f:
            f.write(b"sentinel")
        return folder

    def setup(self, *switches, log="setup.log"):
        path = ROOT + "\\logs\\" + log
        result = run(INSTALL, "/S", "/LOG=" + path, *switches)
        with open(unix(path), encoding="cp1252") as f:
            lines = [re.sub(r"^\S+ \S+ ", "", line) for line in f.read().splitlines()]
        return result.returncode, lines

    def uninstall(self, log):
        path = ROOT + "\\logs\\" + log
        result = run(TOOLBOX + "\\Uninstall.exe", "/S", "/LOG=" + path)
        with open(unix(path), encoding="cp1252") as f:
            return result.returncode, f.read()

    def test_a_swapped_recorded_folder_keeps_what_is_behind_it(self):
        self.seed_host(ROOT + "\\Max2011\\")
        code, log = self.setup()
        self.assertEqual(code, 0, "\n".join(log))
        plugins = unix(ROOT + "\\Max2011\\Plugins")
        installed = snapshot(plugins)
        self.assertEqual(set(installed), set(os.listdir(os.path.join(PAYLOAD, ARCHIVE_FOLDER))))

        # Another user moves the plug-in folder away and links someone else's folder there.
        os.rename(plugins, plugins + ".moved")
        victim = self.theirs("victim")
        before = snapshot(victim)
        os.symlink(victim, plugins)

        code, log = self.setup("/TARGETS=%d" % TARGET, log="again.log")
        self.assertEqual(code, 1, "\n".join(log))
        self.assertEqual(snapshot(victim), before)
        refusals = [line for line in log if line.startswith("FAILED to remove") and REFUSED in line]
        self.assertEqual(len(refusals), len(installed), "\n".join(log))
        self.assertTrue(any(line.startswith("target %d refused: " % TARGET) and "Browse" in line
                            for line in log), "\n".join(log))

        code, text = self.uninstall("remove.log")
        self.assertEqual(code, 1, text)
        self.assertEqual(snapshot(victim), before)
        self.assertIn(REFUSED, text)

        # The entries stayed recorded: with the folder back, the removal finds them.
        os.unlink(plugins)
        os.rename(plugins + ".moved", plugins)
        code, text = self.uninstall("remove-again.log")
        self.assertEqual(code, 0, text)
        self.assertEqual(snapshot(plugins), {})
        self.assertEqual(snapshot(victim), before)

    def test_a_detected_plugin_folder_that_is_a_link_fails_its_target(self):
        self.seed_host(ROOT + "\\Max2011\\")
        os.makedirs(unix(ROOT + "\\Max2011"))
        victim = self.theirs("victim")
        before = snapshot(victim)
        os.symlink(victim, unix(ROOT + "\\Max2011\\Plugins"))
        code, log = self.setup()
        self.assertEqual(code, 1, "\n".join(log))
        self.assertEqual(snapshot(victim), before)
        report = [line for line in log if line.startswith("report: ")]
        self.assertEqual(len(report), 1, "\n".join(log))
        self.assertIn("failed", report[0])
        self.assertIn(ROOT + "\\Max2011\\Plugins\\", report[0])

    def test_a_refused_target_keeps_its_previous_version(self):
        # The host's folder is reached through a link now; the previous run installed into the
        # folder it leads to, named by the user.
        real = unix(ROOT + "\\real2011")
        os.makedirs(real)
        os.symlink(real, unix(ROOT + "\\Max2011"))
        self.seed_host(ROOT + "\\Max2011\\")
        code, log = self.setup("/TARGETS=%d" % TARGET, "/DIR%d=%s\\real2011\\Plugins\\" % (TARGET, ROOT))
        self.assertEqual(code, 0, "\n".join(log))
        installed = snapshot(os.path.join(real, "Plugins"))
        self.assertEqual(set(installed), set(os.listdir(os.path.join(PAYLOAD, ARCHIVE_FOLDER))))
        # As an earlier version left it, which kept no list of its targets: detection alone
        # offers the folder, through the link.
        os.remove(unix(TOOLBOX + "\\Targets.info"))

        code, log = self.setup(log="again.log")
        self.assertEqual(code, 1, "\n".join(log))
        self.assertTrue(any(line.startswith("target %d refused: " % TARGET) for line in log), "\n".join(log))
        self.assertEqual(snapshot(os.path.join(real, "Plugins")), installed, "\n".join(log))
        report = [line for line in log if line.startswith("report: ")]
        self.assertEqual(len(report), 1, "\n".join(log))
        self.assertIn("The previous version was kept.", report[0])

        # Still recorded: the removal takes the previous version away.
        code, text = self.uninstall("remove.log")
        self.assertEqual(code, 0, text)
        self.assertEqual(snapshot(real), {})

    def test_a_previous_targets_folder_swapped_for_a_link_fails_its_target(self):
        # 3ds Max 2008 (target 2), which no registry key names, in a folder the user named.
        code, log = self.setup("/TARGETS=2", "/DIR2=%s\\Max2008\\Plugins\\" % ROOT)
        self.assertEqual(code, 0, "\n".join(log))
        plugins = unix(ROOT + "\\Max2008\\Plugins")
        os.rename(plugins, plugins + ".moved")
        victim = self.theirs("victim")
        before = snapshot(victim)
        os.symlink(victim, plugins)

        # Chosen again from the setup's own file, like a detected folder: never followed.
        code, log = self.setup(log="again.log")
        self.assertEqual(code, 1, "\n".join(log))
        self.assertIn("previous target 2: %s\\Max2008\\Plugins\\" % ROOT, log)
        self.assertEqual(snapshot(victim), before)
        self.assertTrue(any(line.startswith("target 2 refused: ") and REFUSED in line
                            for line in log), "\n".join(log))

    def test_a_folder_the_user_names_is_followed_once_and_nothing_below_it(self):
        real = unix(ROOT + "\\real")
        os.makedirs(real)
        os.symlink(real, unix(ROOT + "\\named"))
        # The kit's folders below the named one: someone else's behind a link.
        sdk = unix(ROOT + "\\sdk")
        os.makedirs(sdk)
        victim = self.theirs("victim")
        before = snapshot(victim)
        os.symlink(victim, os.path.join(sdk, "include"))

        code, log = self.setup("/TARGETS=%d,19" % TARGET, "/DIR%d=%s\\named\\Plugins\\" % (TARGET, ROOT),
                               "/DIR19=%s\\sdk\\" % ROOT)
        self.assertEqual(code, 1, "\n".join(log))
        self.assertIn("target %d folder %s\\named\\Plugins\\ (named by the user) is %s\\real\\Plugins\\"
                      % (TARGET, ROOT, ROOT), log)
        self.assertEqual(set(snapshot(os.path.join(real, "Plugins"))),
                         set(os.listdir(os.path.join(PAYLOAD, ARCHIVE_FOLDER))))
        self.assertEqual(snapshot(victim), before)
        self.assertTrue(any(line.startswith("FAILED to write %s\\sdk\\include\\" % ROOT) and REFUSED in line
                            for line in log), "\n".join(log))

        # What was recorded is the real folder: the removal takes it away, link or no link.
        os.unlink(unix(ROOT + "\\named"))
        os.unlink(os.path.join(sdk, "include"))
        code, text = self.uninstall("remove.log")
        self.assertEqual(code, 0, text)
        self.assertEqual(snapshot(real), {})
        self.assertEqual(snapshot(victim), before)

    def test_a_log_through_a_link_is_a_command_line_error(self):
        self.seed_host(ROOT + "\\Max2011\\")
        victim = self.theirs("victim")
        os.symlink(victim, unix(ROOT + "\\linked-logs"))
        os.symlink(os.path.join(victim, "sentinel.txt"), unix(ROOT + "\\logs\\file.log"))
        os.link(os.path.join(victim, "sentinel.txt"), unix(ROOT + "\\logs\\hard.log"))
        before = snapshot(victim)
        for program in (INSTALL, UNINSTALL):
            for log in (ROOT + "\\linked-logs\\sentinel.txt", ROOT + "\\logs\\file.log",
                        ROOT + "\\logs\\hard.log"):
                result = run(program, "/S", "/LOG=" + log)
                self.assertEqual(result.returncode, 3, (program, log))
                self.assertEqual(snapshot(victim), before, (program, log))
                if program == INSTALL:
                    self.assertIn(REFUSED, result.stdout.decode("cp1252"), log)
        self.assertFalse(os.path.exists(unix(ROOT + "\\Max2011\\Plugins")))


if __name__ == "__main__":
    WINE_RUN, INSTALL, UNINSTALL = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
