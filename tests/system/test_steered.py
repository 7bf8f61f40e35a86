#!/usr/bin/env python3
"""What a user on the same machine can do to the elevated setup from outside, under Wine.

The setup's side is steered_child.exe; this script plays the other user, from the Linux side
where Wine can not stop it:

- swap: while the setup runs, its private temporary folder is renamed and a link to a folder of
  someone else's files is put under its name (a Unix symbolic link stands in for a junction).
  The setup's clean-up at the end must not delete those files.
- fulldisk: after the first target has been installed and recorded, the disk fills up (a file
  size limit on the setup's process, SIGXFSZ ignored, so writes fail as on a full disk). The
  next target must fail and the record saved after the first target must stay as it was.
- upgradefull: an upgrade from version A to version B of the payload meets a full disk (the
  same limit) half-way through its second target. That target must be version A again, byte for
  byte, the first one version B, and the record must name exactly the files then on disk.
- With --setup and --payload, the real setup over a previous installation, with a temporary
  folder too full for the payload (the same file size limit, below the payload's size): the run
  must end with 5 and leave the previous installation, its record and its entry as they were.

usage: test_steered.py WINE_RUN steered_child.exe [--setup=Install.exe --payload=Archive.DAT]
       [unittest arguments]     (WINEPREFIX must be set)
"""

import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest

# Running the test must not leave compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "interop"))
import zq11  # noqa: E402

WINE_RUN = None
CHILD = None
SETUP = None
PAYLOAD = None
ENTRY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\OstrelBox2011"


def wait_for(path, process, seconds=120):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if process.poll() is not None:
            raise AssertionError("the setup ended early with %d" % process.returncode)
        if time.monotonic() > deadline:
            raise AssertionError("no %s" % path)
        time.sleep(0.02)


def tree(folder):
    """Every file below folder with its bytes, and every folder, by relative path."""
    files, folders = {}, set()
    for root, names, files_here in os.walk(folder):
        for name in names:
            folders.add(os.path.relpath(os.path.join(root, name), folder))
        for name in files_here:
            with open(os.path.join(root, name), "rb") as f:
                files[os.path.relpath(os.path.join(root, name), folder)] = f.read()
    return files, folders


def archive_folder(contents, prefix):
    """What an archive folder installs: its entries' bytes by relative path."""
    return {name[len(prefix) + 1:].replace("\\", os.sep): data
            for name, data in contents.items() if name.startswith(prefix + "\\")}


def recorded_files(path):
    """The files a removal record names."""
    with open(path, "rb") as f:
        data = f.read()
    (version, count), at = struct.unpack_from("<II", data), 8
    assert version == 0, version
    files = []
    for _ in range(count):
        (length,) = struct.unpack_from("<H", data, at)
        files.append(data[at + 2:at + 1 + length].decode("latin-1"))
        at += 2 + length
    return files


class Steered(unittest.TestCase):
    def setUp(self):
        drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
        name = "steered-%d-%s" % (os.getpid(), self._testMethodName)
        self.unix = os.path.join(drive_c, name)
        self.windows = "C:\\" + name
        shutil.rmtree(self.unix, ignore_errors=True)
        os.makedirs(self.unix)

    def tearDown(self):
        shutil.rmtree(self.unix, ignore_errors=True)

    def unix_path(self, windows):
        """The Unix path of a Windows path below the test's folder."""
        self.assertTrue(windows.lower().startswith(self.windows.lower() + "\\"), windows)
        rest = windows[len(self.windows) + 1:].strip("\\")
        return os.path.join(self.unix, *rest.split("\\"))

    def start(self, mode, limit_signal=False):
        def ignore_xfsz():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        return subprocess.Popen([WINE_RUN, CHILD, mode, self.windows],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                preexec_fn=ignore_xfsz if limit_signal else None)

    def finish(self, process):
        try:
            code = process.wait(timeout=120)
        finally:
            if process.poll() is None:
                process.kill()
        self.assertEqual(code, 0)
        with open(os.path.join(self.unix, "result.txt")) as f:
            return f.read()

    def test_clean_up_leaves_a_swapped_folder_alone(self):
        victim = os.path.join(self.unix, "someone else")
        os.makedirs(victim)
        theirs = {"a.txt": "a", "b.dll": "b", "Install.exe": "c"}
        for name, text in theirs.items():
            with open(os.path.join(victim, name), "w") as f:
                f.write(text)

        process = self.start("swap")
        ready = os.path.join(self.unix, "ready.txt")
        wait_for(ready, process)
        with open(ready) as f:
            temp = self.unix_path(f.read())
        self.assertEqual(sorted(os.listdir(temp)), ["Archive.DAT", "Install.exe", "helper.dll"])
        os.rename(temp, temp + "-moved")
        os.symlink(victim, temp)
        open(os.path.join(self.unix, "go.txt"), "w").close()
        self.assertEqual(self.finish(process), "ended")

        for name, text in theirs.items():
            with open(os.path.join(victim, name)) as f:
                self.assertEqual(f.read(), text, name)
        self.assertTrue(os.path.islink(temp))

    def test_a_full_disk_keeps_the_record_and_fails_the_target(self):
        process = self.start("fulldisk", limit_signal=True)
        ready = os.path.join(self.unix, "ready.txt")
        wait_for(ready, process)
        with open(ready) as f:
            toolbox = self.unix_path(f.read())
        record = os.path.join(toolbox, "Uninstall.info")
        with open(record, "rb") as f:
            before = f.read()
        self.assertIn(b"Max2009", before)

        # Room for a record as large as the present one, not for one that adds a target.
        limit = len(before) + 16
        resource.prlimit(process.pid, resource.RLIMIT_FSIZE, (limit, limit))
        open(os.path.join(self.unix, "go.txt"), "w").close()
        self.assertEqual(self.finish(process), "1")  # Failed

        with open(record, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertFalse(os.path.exists(record + ".new"))
        self.assertFalse(os.path.exists(os.path.join(self.unix, "Max2010")))

    def test_a_full_disk_half_way_through_a_target_brings_its_previous_version_back(self):
        process = self.start("upgradefull", limit_signal=True)
        ready = os.path.join(self.unix, "ready.txt")
        wait_for(ready, process)
        with open(ready) as f:
            toolbox, max2009, max2011 = [self.unix_path(line) for line in f.read().splitlines()]
        version_a = zq11.read_file(os.path.join(self.unix, "A.DAT")).contents()
        version_b = zq11.read_file(os.path.join(self.unix, "B.DAT")).contents()
        before = tree(max2011)
        self.assertEqual(before[0], archive_folder(version_a, "3DSMax2010_x64"))

        # Far more than any journal, record or small file of the run, far less than B's large
        # file.
        limit = 1 << 20
        large = [name for name, data in version_b.items() if len(data) > limit]
        self.assertEqual(large, ["3DSMax2010_x64\\OstrelScene.dat"])
        self.assertTrue(all(len(data) < limit // 64 for name, data in version_b.items()
                            if name not in large))
        resource.prlimit(process.pid, resource.RLIMIT_FSIZE, (limit, limit))
        open(os.path.join(self.unix, "go.txt"), "w").close()
        result, report = self.finish(process).split("report\n", 1)
        lines = result.splitlines()
        self.assertEqual(lines[:3], ["resources 0", "target 3 0", "target 10 1"])
        # The disk was full at the large file, after the small files before it.
        self.assertEqual([line.split(" ", 2)[2] for line in lines[3:]],
                         [self.windows + "\\Max2011x64\\OstrelScene.dat"], lines)
        self.assertIn("\nOstrelBox for 3ds Max 2009 - 32 bit is successfully installed.\n",
                      report)
        self.assertIn("\nThe installation of OstrelBox for 3ds Max 2011 - 64 bit failed. Make sure "
                      "that the program is closed before installing.\nThe previous version was "
                      "kept.\n", report)

        # Target 10 as it was, its folders included; target 3 and the resources as B has them.
        self.assertEqual(tree(max2011), before)
        installed = {os.path.join(max2011, name): data for name, data in before[0].items()}
        for folder, prefix in ((max2009, "3DSMax2009"), (toolbox, "QRX2_Resources")):
            installed.update({os.path.join(folder, name): data
                              for name, data in archive_folder(version_b, prefix).items()})
        record = os.path.join(toolbox, "Uninstall.info")
        with open(record, "rb") as f:
            installed[record] = f.read()
        # Nothing else: no journal, no file moved aside, no half-written file.
        on_disk = {os.path.join(folder, name): data
                   for folder in (toolbox, max2009, max2011)
                   for name, data in tree(folder)[0].items()}
        self.assertEqual(sorted(on_disk), sorted(installed))
        self.assertEqual(on_disk, installed)
        recorded = [self.unix_path(path) for path in recorded_files(record)]
        self.assertEqual(sorted(recorded), sorted(installed))

    def drive_c(self, windows):
        """The Unix path of a path on drive C:."""
        self.assertTrue(windows.lower().startswith("c:\\"), windows)
        return os.path.join(os.environ["WINEPREFIX"], "drive_c", *windows[3:].strip("\\").split("\\"))

    def run_setup(self, program, arguments, limit=None):
        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        return subprocess.run([WINE_RUN, program] + arguments, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=120,
                              preexec_fn=limited if limit else None).returncode

    def snapshot(self, folders):
        files = {}
        for folder in folders:
            for root, _, names in os.walk(folder):
                for name in names:
                    with open(os.path.join(root, name), "rb") as f:
                        files[os.path.join(root, name)] = f.read()
        entry = subprocess.run([WINE_RUN, "reg", "query", ENTRY, "/reg:32"], capture_output=True,
                               timeout=120).stdout
        return files, entry

    def test_a_full_temporary_folder_leaves_the_previous_installation(self):
        if not SETUP or not PAYLOAD:
            self.skipTest("no --setup and --payload given")
        sdk = self.windows + "\\sdk"
        log = self.windows + "\\first.log"
        self.assertEqual(self.run_setup(SETUP, ["/S", "/TARGETS=19", "/DIR19=" + sdk, "/LOG=" + log]), 0)
        with open(self.unix_path(log), encoding="latin-1") as f:
            written = [line.split(" written ", 1)[1].rsplit(" (", 1)[0]
                       for line in f if " written " in line]
        uninstaller = [path for path in written if path.lower().endswith("\\uninstall.exe")]
        self.assertEqual(len(uninstaller), 1, written)
        toolbox = self.drive_c(uninstaller[0].rsplit("\\", 1)[0])
        try:
            before = self.snapshot([self.unix_path(sdk), toolbox])
            self.assertIn(os.path.join(toolbox, "Uninstall.info"), before[0])
            self.assertIn(b"OstrelBox2011", before[1])
            # Room for everything but the payload.
            limit = os.path.getsize(PAYLOAD) - 1
            code = self.run_setup(SETUP, ["/S", "/TARGETS=19", "/DIR19=" + sdk], limit)
            self.assertEqual(code, 5)
            after = self.snapshot([self.unix_path(sdk), toolbox])
            self.assertEqual(sorted(after[0]), sorted(before[0]))
            self.assertEqual(after, before)
        finally:
            self.run_setup(uninstaller[0], ["/S"])


def main(argv):
    global WINE_RUN, CHILD, SETUP, PAYLOAD
    if len(argv) < 3 or "WINEPREFIX" not in os.environ:
        print(__doc__, file=sys.stderr)
        return 2
    WINE_RUN, CHILD = argv[1], argv[2]
    rest = []
    for word in argv[3:]:
        if word.startswith("--setup="):
            SETUP = word[len("--setup="):]
        elif word.startswith("--payload="):
            PAYLOAD = word[len("--payload="):]
        else:
            rest.append(word)
    program = unittest.main(argv=[argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
