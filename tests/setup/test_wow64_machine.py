#!/usr/bin/env python3
"""The shipping 32-bit setup on a 64-bit Windows machine with several hosts, checked from the
64-bit side as a user's regedit and Explorer see it; then the x86_64 test build on the same
machine, whose differences are asserted here and listed in the README.

Usage: test_wow64_machine.py SETUP32 [--other SETUP64] [unittest arguments]

Runs in the WoW64 prefix of the 32-bit stage (scripts/test): WINEPREFIX names it and
QEMU_LD_PREFIX the 32-bit Wine sysroot, whose wine64 starts 64-bit programs and hands 32-bit
ones over to the emulated 32-bit loader, as 64-bit Windows does.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

SETUP32 = None
SETUP64 = None

UNINSTALL_KEY = r"SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\OstrelBox2011"
# Where the 64-bit side sees the entry of a 32-bit program.
UNINSTALL_KEY_32 = r"SOFTWARE\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall\OstrelBox2011"
MACHINE_I386, MACHINE_AMD64 = 0x14C, 0x8664

# A real 64-bit machine as its 64-bit regedit shows it: 32-bit programs' keys below
# Wow6432Node, 64-bit programs' keys plain. Each host: key, folder, the target it must select
# (None: must select nothing), the archive folder that target installs from.
X86 = r"C:\Program Files (x86)\Autodesk"
X64 = r"C:\Program Files\Autodesk"
HOSTS = [
    (r"SOFTWARE\Wow6432Node\Autodesk\3dsMax\9.0", X86 + r"\3ds Max 9" + "\\", 1, "3DSMax9"),
    # The localised key of a release wins over its plain key.
    (r"SOFTWARE\Wow6432Node\Autodesk\3dsMax\12.0", r"C:\Old 2010" + "\\", None, None),
    (r"SOFTWARE\Wow6432Node\Autodesk\3dsMax\12.0\MAX-1:409", X86 + r"\3ds Max 2010", 4, "3DSMax2010"),
    (r"SOFTWARE\Autodesk\3dsMax\11.0\MAX-1:409", X64 + r"\3ds Max 2009" + "\\", 8, "3DSMax2009_x64"),
    (r"SOFTWARE\Autodesk\3dsMax\13.0", X64 + r"\3ds Max 2011" + "\\", 10, "3DSMax2010_x64"),
    (r"SOFTWARE\Wow6432Node\Autodesk\VIZ\10.0", X86 + r"\3ds Max Design 2008" + "\\", 11, "3DSMax9"),
    # VIZ is looked for in the setup's own (32-bit) view only.
    (r"SOFTWARE\Autodesk\VIZ\11.0", X64 + r"\3ds Max Design 2009" + "\\", None, None),
]
EXPECTED_TARGETS = {t: (folder.rstrip("\\") + "\\Plugins\\", archive)
                    for _, folder, t, archive in HOSTS if t is not None}
PAYLOAD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "payload")


def wine64():
    return os.path.join(os.environ["QEMU_LD_PREFIX"], "usr", "lib", "wine", "wine64")


def run(args, timeout=240):
    env = dict(os.environ, WINEDEBUG=os.environ.get("WINEDEBUG", "-all"))
    return subprocess.run([wine64()] + args, capture_output=True, text=True, timeout=timeout,
                          env=env, errors="replace")


def reg(*args):
    """The 64-bit reg.exe, which sees the registry as a user's 64-bit regedit does."""
    return run(["reg"] + list(args), timeout=120)


def reg_values(key):
    """The values of HKLM\\key as the 64-bit side sees them, or None when the key is missing."""
    result = reg("query", "HKLM\\" + key)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2] if len(parts) == 3 else ""
    return values


def unix_path(windows):
    drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
    assert windows[:3].upper() == "C:\\", windows
    return os.path.join(drive_c, *[p for p in windows[3:].split("\\") if p])


def pe_machine(path):
    with open(path, "rb") as f:
        data = f.read(4096)
    offset, = struct.unpack_from("<I", data, 0x3C)
    assert data[offset:offset + 4] == b"PE\0\0", path
    return struct.unpack_from("<H", data, offset + 4)[0]


def files_below(folder):
    found = set()
    for root, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(root, name), folder))
    return found


class Wow64Machine(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="wow64-", dir=os.environ.get("TMPDIR"))
        self.forget_product()
        for key, folder, _, _ in HOSTS:
            self.assertEqual(reg("add", "HKLM\\" + key, "/v", "Installdir", "/t", "REG_SZ",
                                 "/d", folder, "/f").returncode, 0, key)
        self.logs = unix_path("C:\\wow64-logs")
        os.makedirs(self.logs, exist_ok=True)

    def tearDown(self):
        self.forget_product()
        for key in (r"SOFTWARE\Wow6432Node\Autodesk", r"SOFTWARE\Autodesk"):
            reg("delete", "HKLM\\" + key, "/f")
        shutil.rmtree(self.scratch, ignore_errors=True)
        shutil.rmtree(unix_path("C:\\wow64-logs"), ignore_errors=True)

    def forget_product(self):
        for key in (r"SOFTWARE\Ostrel", r"SOFTWARE\Wow6432Node\Ostrel",
                    UNINSTALL_KEY_32, UNINSTALL_KEY):
            reg("delete", "HKLM\\" + key, "/f")
        reg("delete", r"HKCU\Software\Ostrel", "/f")
        for folder in (r"C:\Program Files (x86)\Ostrel", r"C:\Program Files\Ostrel", X86, X64,
                       r"C:\Old 2010"):
            shutil.rmtree(unix_path(folder), ignore_errors=True)

    def install(self, setup, name):
        # The setup is started from a copy outside the build tree, as a user starts a download.
        copy = os.path.join(self.scratch, name + ".exe")
        shutil.copyfile(setup, copy)
        log = "C:\\wow64-logs\\" + name + ".log"
        result = run(["Z:" + copy.replace("/", "\\"), "/S", "/LOG=" + log])
        with open(unix_path(log), encoding="cp1252") as f:
            # Each line after its time stamp ("2026-12-17 13:23:18.001 ").
            lines = [re.sub(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ", "", line)
                     for line in f.read().splitlines()]
        return result.returncode, lines

    def check_installation(self, code, log, uninstaller_machine):
        self.assertEqual(code, 0, "\n".join(log))
        # Both views were probed: the default (32-bit) view first, then the 64-bit one.
        probes = [line for line in log if line.startswith("registry HKLM\\")]
        self.assertTrue(any("(32-bit view)" in line for line in probes))
        self.assertTrue(any("(64-bit view)" in line for line in probes))
        first64 = next(i for i, line in enumerate(probes) if "(64-bit view)" in line)
        self.assertTrue(all("(32-bit view)" in line for line in probes[:first64]))
        self.assertIn("registry HKLM\\SOFTWARE\\Autodesk\\3dsMax\\13.0 (64-bit view): Installdir = "
                      + X64 + "\\3ds Max 2011\\", probes)
        self.assertIn("registry HKLM\\SOFTWARE\\Autodesk\\3dsMax\\13.0 (32-bit view): no key", probes)

        chosen = {}
        for line in log:
            if line.startswith("target ") and " chosen: " in line:
                number, folder = line[len("target "):].split(" chosen: ", 1)
                chosen[int(number)] = folder
        self.assertEqual(chosen, {t: f for t, (f, _) in EXPECTED_TARGETS.items()})

        for target, (folder, archive) in EXPECTED_TARGETS.items():
            want = files_below(os.path.join(PAYLOAD, archive))
            self.assertEqual(files_below(unix_path(folder)), want, "target %d" % target)
            for name in want:
                with open(os.path.join(PAYLOAD, archive, name), "rb") as a, \
                        open(os.path.join(unix_path(folder), name), "rb") as b:
                    self.assertEqual(a.read(), b.read(), "target %d: %s" % (target, name))
        self.assertFalse(os.path.exists(unix_path(X64 + r"\3ds Max Design 2009")))
        self.assertFalse(os.path.exists(unix_path(r"C:\Old 2010")))

        # What Explorer shows: the toolbox below Program Files (x86) only, with an uninstaller
        # of the setup's own bitness.
        toolbox = unix_path(r"C:\Program Files (x86)\Ostrel\OstrelBox2011")
        self.assertTrue(os.path.isfile(os.path.join(toolbox, "Uninstall.info")))
        self.assertTrue(os.path.isfile(os.path.join(toolbox, "templates", "report.html")))
        self.assertFalse(os.path.exists(unix_path(r"C:\Program Files\Ostrel")))
        self.assertEqual(pe_machine(os.path.join(toolbox, "Uninstall.exe")), uninstaller_machine)

        # What regedit shows: the "Apps & features" entry below Wow6432Node, where Windows
        # looks for the entries of 32-bit programs, and not in the 64-bit view.
        entry = reg_values(UNINSTALL_KEY_32)
        self.assertIsNotNone(entry)
        program = r"C:\Program Files (x86)\Ostrel\OstrelBox2011\Uninstall.exe"
        self.assertEqual(entry.get("UninstallString"), '"%s"' % program)
        self.assertEqual(entry.get("QuietUninstallString"), '"%s" /S' % program)
        self.assertEqual(entry.get("InstallLocation"), r"C:\Program Files (x86)\Ostrel\OstrelBox2011" + "\\")
        self.assertIsNone(reg_values(UNINSTALL_KEY))
        # The main folder, in both views.
        for key in (r"SOFTWARE\Wow6432Node\Ostrel", r"SOFTWARE\Ostrel"):
            self.assertEqual((reg_values(key) or {}).get("ZQ11Main"), r"C:\Program Files (x86)\Ostrel" + "\\", key)
        return entry

    def remove_from_apps_and_features(self, entry):
        # As "Apps & features" does: the quiet command of the entry, from the 64-bit side.
        quiet = entry["QuietUninstallString"]
        self.assertTrue(quiet.startswith('"'))
        program, switches = quiet[1:].split('"', 1)
        result = run([program] + switches.split())
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        for target, (folder, _) in EXPECTED_TARGETS.items():
            self.assertEqual(files_below(unix_path(folder)), set(), "target %d" % target)
        toolbox = unix_path(r"C:\Program Files (x86)\Ostrel\OstrelBox2011")
        self.assertFalse(os.path.exists(os.path.join(toolbox, "Uninstall.info")))
        self.assertIsNone(reg_values(UNINSTALL_KEY_32))

    def test_the_32_bit_setup_finds_both_views_and_writes_where_windows_looks(self):
        self.assertEqual(pe_machine(SETUP32), MACHINE_I386)
        code, log = self.install(SETUP32, "setup32")
        entry = self.check_installation(code, log, MACHINE_I386)
        self.remove_from_apps_and_features(entry)

    def test_the_x86_64_test_build_on_the_same_machine(self):
        # The same detection, folders, toolbox and registry entry; its uninstaller is its own.
        if not SETUP64:
            self.skipTest("no x86_64 setup to compare (--other)")
        setup64 = SETUP64
        self.assertEqual(pe_machine(setup64), MACHINE_AMD64)
        code, log = self.install(setup64, "setup64")
        entry = self.check_installation(code, log, MACHINE_AMD64)
        self.remove_from_apps_and_features(entry)


def main(argv):
    global SETUP32, SETUP64
    if len(argv) < 2 or "WINEPREFIX" not in os.environ or "QEMU_LD_PREFIX" not in os.environ:
        print(__doc__, file=sys.stderr)
        return 2
    SETUP32 = argv[1]
    rest = argv[2:]
    if rest[:1] == ["--other"]:
        SETUP64 = rest[1]
        rest = rest[2:]
    program = unittest.main(argv=[argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
