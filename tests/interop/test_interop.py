#!/usr/bin/env python3
"""zqarc against an independent implementation of the archive format (zq11.py).

Archives written by one side are read by the other, byte for byte, and the tool's failures are
checked for what a build step relies on: a non-zero exit and one readable line on stderr.

usage: test_interop.py TOOL
       test_interop.py --wine WINE_RUN TOOL.exe

Under Wine the tool gets Windows paths: Wine maps the host's / to Z:.
"""

import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

# Running the test must not leave compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zq11  # noqa: E402

TOOL = []
WINE = False
MB = 1024 * 1024


def tool_path(path):
    path = os.path.abspath(path)
    return "Z:" + path.replace("/", "\\") if WINE else path


class Run:
    def __init__(self, completed):
        self.rc = completed.returncode
        # A Windows build writes text-mode line ends; compare on one form. A lone '\r' (the
        # progress line rewriting itself) stays.
        self.out = completed.stdout.decode("latin-1").replace("\r\n", "\n")
        self.err = completed.stderr.decode("latin-1").replace("\r\n", "\n")

    def __repr__(self):
        return "rc=%d stdout=%r stderr=%r" % (self.rc, self.out[-400:], self.err[-400:])


def zqarc(*args, preexec_fn=None):
    completed = subprocess.run(TOOL + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL, timeout=300, preexec_fn=preexec_fn)
    return Run(completed)


def entry_name(relative):
    return relative.replace("/", "\\")


def write_tree(root, files):
    for relative, data in files.items():
        path = os.path.join(root, *relative.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def read_tree(root):
    """{relative path with '/': bytes} of every file below root."""
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root).replace(os.sep, "/")] = f.read()
    return found


def sample_files(seed=11):
    """Nested folders, an empty file, every byte value, incompressible and a ~1 MB file."""
    rng = random.Random(seed)
    text = b"".join(b"line %d of the guide\n" % i for i in range(400))
    large = rng.randbytes(256 * 1024) + b"".join(b"block %08d " % i for i in range(50000))
    return {
        "readme.txt": b"hello\n" * 50,
        "empty.dat": b"",
        "Docs/guide.txt": text,
        "Docs/img/logo.bin": bytes(range(256)) * 4 + rng.randbytes(1000),
        "bin/tool.dat": rng.randbytes(5000),
        "big/large.bin": large[:1100000],
    }


def example_names(count=128, total=4393):
    """count relative names (two levels) whose lengths, each with its zero byte, sum to total."""
    base = ["grp%d\\file%02d_" % (i // 16, i % 16) for i in range(count)]
    spare = total - sum(len(b) + len(".txt") + 1 for b in base)
    pads = [spare // count + (1 if i < spare % count else 0) for i in range(count)]
    names = [b + "x" * p + ".txt" for b, p in zip(base, pads)]
    assert sum(len(n) + 1 for n in names) == total
    return names


def listing(run):
    """(name, stored, size) per line of `zqarc list`."""
    rows = []
    for line in run.out.splitlines():
        name, stored, size = line.rsplit("\t", 2)
        rows.append((name, int(stored), int(size)))
    return rows


class InteropTest(unittest.TestCase):
    maxDiff = 4000

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zqarc-interop-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write_archive(self, name, entries):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(zq11.build(entries))
        return path

    def assertSucceeds(self, run):
        self.assertEqual(run.rc, 0, run)
        return run

    def assertFailsWithOneLine(self, run):
        self.assertNotEqual(run.rc, 0, run)
        self.assertRegex(run.err, r"\Azqarc: [^\r\n]+\n\Z", run)
        return run

    # --- archives written by Python, read by zqarc -------------------------------------------

    def test_python_archive_is_listed_tested_and_extracted(self):
        files = sample_files()
        files["raw/stored.txt"] = b"kept without compression"
        files["DocsOld/notes.txt"] = b"shares a prefix with Docs but is not in it"
        entries = [(entry_name(r), d, r.startswith("raw/")) for r, d in files.items()]
        archive_path = self.write_archive("py.zq", entries)
        parsed = zq11.read_file(archive_path)

        rows = listing(self.assertSucceeds(zqarc("list", tool_path(archive_path))))
        self.assertEqual(rows, [(e.name, e.stored, len(files[e.name.replace("\\", "/")]))
                                for e in parsed.entries])

        self.assertSucceeds(zqarc("test", tool_path(archive_path)))

        out = self.path("out", "nested")  # the tool creates missing folders
        run = self.assertSucceeds(zqarc("extract", tool_path(archive_path), tool_path(out)))
        self.assertEqual(run.err, "")
        self.assertEqual(read_tree(out), files)

        # A prefix is an archive folder, matched without regard to case, and is cut off.
        part = self.path("part")
        self.assertSucceeds(zqarc("extract", tool_path(archive_path), tool_path(part), "docs"))
        self.assertEqual(read_tree(part), {"guide.txt": files["Docs/guide.txt"],
                                           "img/logo.bin": files["Docs/img/logo.bin"]})

    # --- archives written by zqarc, read by Python -------------------------------------------

    def test_zqarc_archive_is_read_by_python(self):
        files = sample_files(seed=12)
        hidden = {".hidden.txt": b"h", ".git/config": b"[core]\n", "Docs/.secret": b"s",
                  "Docs/.cache/x.bin": b"x"}
        source = self.path("src")
        write_tree(source, dict(files, **hidden))
        archive_path = self.path("made.zq")
        run = self.assertSucceeds(zqarc("create", tool_path(archive_path), tool_path(source)))
        self.assertEqual(run.err, "")

        archive = zq11.read_file(archive_path)
        data = archive.data
        self.assertEqual(data[4:8], b"\x02\x00\x00\x00")
        names = [e.name for e in archive.entries]
        self.assertEqual(sorted(names), sorted(entry_name(r) for r in files))
        self.assertEqual(archive.directory_size, archive.directory_end - 8)
        self.assertEqual(archive.directory_size, zq11.directory_size(names))
        # Blobs follow the directory back to back, and the file ends with the last one.
        end = 8 + archive.directory_size
        for entry in archive.entries:
            self.assertEqual(entry.offset, end, entry)
            blob = archive.blob(entry)
            self.assertEqual(blob[:4], zq11.PAC, entry)
            self.assertEqual(blob[8:10], b"\x78\xda", entry)  # zlib at level 9
            end += entry.stored
        self.assertEqual(len(data), end)
        self.assertEqual({n.replace("\\", "/"): d for n, d in archive.contents().items()}, files)

    def test_worked_example_of_128_entries(self):
        names = example_names()
        contents = {n: n.encode("ascii") * 3 for n in names}
        for origin in ("zqarc", "python"):
            with self.subTest(origin=origin):
                archive_path = self.path(origin + ".zq")
                if origin == "zqarc":
                    source = self.path("example")
                    write_tree(source, {n.replace("\\", "/"): d for n, d in contents.items()})
                    self.assertSucceeds(
                        zqarc("create", tool_path(archive_path), tool_path(source)))
                else:
                    self.write_archive(origin + ".zq", list(contents.items()))
                archive = zq11.read_file(archive_path)
                self.assertEqual(len(archive.entries), 128)
                self.assertEqual(archive.directory_size, 5685)
                self.assertEqual(archive.directory_end, 5693)
                self.assertEqual(archive.entries[0].offset, 5693)
                self.assertEqual(archive.contents(), contents)
                rows = listing(self.assertSucceeds(zqarc("list", tool_path(archive_path))))
                self.assertEqual(sorted(r[0] for r in rows), sorted(names))
                self.assertSucceeds(zqarc("test", tool_path(archive_path)))

    # --- damaged and hostile archives ---------------------------------------------------------

    def test_damaged_archives_fail_with_a_reason(self):
        rng = random.Random(5)
        good = zq11.build([("a.txt", b"some text " * 100), ("b.bin", rng.randbytes(4000)),
                           ("c.txt", b"tail entry")])
        first = zq11.parse(good).entries[0]

        def flip_payload(d):
            d[first.offset + 8 + first.stored // 2] ^= 0xFF

        def set_length(delta):
            def change(d):
                (length,) = struct.unpack_from("<I", d, first.offset + 4)
                struct.pack_into("<I", d, first.offset + 4, length + delta)
            return change

        def cut(d):
            del d[len(d) - 10:]

        def drop_record(d):  # the count announces one entry more than the directory holds
            struct.pack_into("<I", d, 16, 4)

        def bad_magic(d):
            d[0:4] = b"ZQ10"

        cases = [
            ("zlib stream damaged", flip_payload),
            ("header promises more than the stream holds", set_length(+100)),
            ("header promises less than the stream holds", set_length(-1)),
            ("file cut inside the last blob", cut),
            ("count larger than the directory", drop_record),
            ("not an archive", bad_magic),
        ]
        self.assertSucceeds(zqarc("test", tool_path(self.write_archive("good.zq", [
            ("a.txt", b"x")]))))
        for label, damage in cases:
            with self.subTest(label):
                data = bytearray(good)
                damage(data)
                path = self.path("bad.zq")
                with open(path, "wb") as f:
                    f.write(data)
                self.assertFailsWithOneLine(zqarc("test", tool_path(path)))

    def test_extract_refuses_names_that_leave_the_folder(self):
        hostile = ["..\\evil.txt", "sub\\..\\..\\evil.txt", "sub/../../evil.txt", "\\evil.txt",
                   "C:\\evil.txt", "C:evil.txt"]
        for number, name in enumerate(hostile):
            with self.subTest(name=name):
                work = self.path("case%d" % number)
                os.makedirs(work)
                archive_path = os.path.join(work, "hostile.zq")
                with open(archive_path, "wb") as f:
                    f.write(zq11.build([("ok.txt", b"fine"), (name, b"evil")]))
                dest = os.path.join(work, "dest")
                self.assertFailsWithOneLine(zqarc("extract", tool_path(archive_path),
                                                  tool_path(dest)))
                # Refused before anything is written, the harmless entry included.
                self.assertEqual(sorted(os.listdir(work)), ["hostile.zq"] +
                                 (["dest"] if os.path.exists(dest) else []))
                self.assertEqual(read_tree(dest) if os.path.exists(dest) else {}, {})

    # --- what the installer could not install -------------------------------------------------

    def test_names_that_differ_only_in_case_are_refused(self):
        cases = [
            ("two files", {"A.txt": b"upper", "a.txt": b"lower"}, ("A.txt", "a.txt")),
            ("in a folder", {"Docs/Read.me": b"1", "docs/x.txt": b"2", "docs/READ.ME": b"3"},
             ("Docs/Read.me", "docs/READ.ME")),
            ("a file and a folder", {"lib": b"file", "LIB/x.dll": b"folder"}, ("lib", "LIB/x.dll")),
            ("letters beyond ASCII", {"\u00c9t\u00e9.txt": b"1", "\u00e9t\u00e9.txt": b"2"},
             ("\u00c9t\u00e9.txt", "\u00e9t\u00e9.txt")),
        ]
        for label, files, pair in cases:
            if WINE:
                self.skipTest("Windows folders cannot hold such pairs")
            with self.subTest(label):
                source = self.path(label)
                write_tree(source, files)
                run = self.assertFailsWithOneLine(
                    zqarc("create", tool_path(self.path("x.zq")), tool_path(source)))
                for name in pair:
                    self.assertIn(name.encode().decode("latin-1"), run.err)
                self.assertFalse(os.path.exists(self.path("x.zq")))

    def test_entries_are_read_by_position_not_by_name(self):
        # Archives from elsewhere may hold such pairs; each entry is its own.
        pair = [("A.txt", b"upper"), ("a.txt", b"lower" * 50)]
        archive_path = self.write_archive("pair.zq", pair)
        rows = listing(self.assertSucceeds(zqarc("list", tool_path(archive_path))))
        self.assertEqual([r[0] for r in rows], ["A.txt", "a.txt"])
        self.assertSucceeds(zqarc("test", tool_path(archive_path)))
        if not WINE:
            out = self.path("out")
            self.assertSucceeds(zqarc("extract", tool_path(archive_path), tool_path(out)))
            self.assertEqual(read_tree(out), {"A.txt": b"upper", "a.txt": b"lower" * 50})
        # A damaged second entry is found, whichever of the pair it is.
        data = bytearray(zq11.build(pair))
        second = zq11.parse(bytes(data)).entries[1]
        data[second.offset + 8 + second.stored // 2] ^= 0xFF
        damaged = self.path("damaged.zq")
        with open(damaged, "wb") as f:
            f.write(data)
        run = self.assertFailsWithOneLine(zqarc("test", tool_path(damaged)))
        self.assertIn("a.txt", run.err)

    @unittest.skipIf(os.name != "posix", "needs names that Windows cannot write")
    def test_names_windows_cannot_write_are_refused(self):
        if WINE:
            self.skipTest("Wine shows such host names in another form")
        long_folder = "f" * 100 + "/" + "g" * 97
        refused = [
            ("a colon", "b:c.txt"), ("a wildcard", "x?.txt"), ("a star", "x*.txt"),
            ("a quote", 'q".txt'), ("angle brackets", "<a>.txt"), ("a bar", "p|q.txt"),
            ("a control character", "ctl\x01.txt"), ("a trailing dot", "trail."),
            ("a trailing space", "trail "), ("a folder with a trailing dot", "dir./x.txt"),
            ("a device name", "CON"), ("a device name with an extension", "nul.txt"),
            ("a device name in any case", "Lpt1.log"), ("a device folder", "aux/x.txt"),
            ("a device name before spaces", "com3 .txt"),
            ("201 characters", long_folder + "/xy"),
            ("a character Windows-1252 lacks", "\u65e5\u672c.txt"),
        ]
        fine = {"console.txt": b"1", "COM10.txt": b"2", "a.b.c": b"3", long_folder + "/x": b"4"}
        for label, name in refused:
            with self.subTest(label):
                source = self.path("bad-" + label.replace(" ", "-"))
                write_tree(source, dict(fine, **{name: b"bad"}))
                run = self.assertFailsWithOneLine(
                    zqarc("create", tool_path(self.path("x.zq")), tool_path(source)))
                self.assertIn(name.split("/")[-1].encode().decode("latin-1"), run.err)
                self.assertFalse(os.path.exists(self.path("x.zq")))
        with self.subTest("not UTF-8"):
            source = self.path("bytes")
            write_tree(source, fine)
            with open(os.path.join(os.fsencode(source), b"\xffx.txt"), "wb") as f:
                f.write(b"bad")
            self.assertFailsWithOneLine(
                zqarc("create", tool_path(self.path("x.zq")), tool_path(source)))
        with self.subTest("names that pass"):
            source = self.path("fine")
            write_tree(source, fine)
            archive_path = self.path("fine.zq")
            self.assertSucceeds(zqarc("create", tool_path(archive_path), tool_path(source)))
            self.assertEqual(sorted(zq11.read_file(archive_path).contents()),
                             sorted(entry_name(n) for n in fine))

    def test_names_are_stored_in_windows_1252(self):
        if WINE:
            self.skipTest("the Windows build takes names in the ANSI code page as they are")
        files = {"caf\u00e9.txt": b"coffee", "\u20ac/\u00c6sir \u2013 \u0153uvre.txt": b"euro"}
        source = self.path("src")
        write_tree(source, files)
        archive_path = self.path("names.zq")
        self.assertSucceeds(zqarc("create", tool_path(archive_path), tool_path(source)))
        stored = {e.name.encode("latin-1") for e in zq11.read_file(archive_path).entries}
        self.assertEqual(stored, {entry_name(n).encode("cp1252") for n in files})
        # Back to this system's names when listed and extracted.
        rows = listing(self.assertSucceeds(zqarc("list", tool_path(archive_path))))
        self.assertEqual(sorted(r[0] for r in rows),
                         sorted(entry_name(n).encode().decode("latin-1") for n in files))
        out = self.path("out")
        self.assertSucceeds(zqarc("extract", tool_path(archive_path), tool_path(out)))
        self.assertEqual(read_tree(out), files)
        # A name written by a Windows packer.
        made = self.write_archive("made.zq", [(b"\xe9t\xe9 \x80.txt", b"summer")])
        self.assertSucceeds(zqarc("extract", tool_path(made), tool_path(self.path("made"))))
        self.assertEqual(read_tree(self.path("made")), {"\u00e9t\u00e9 \u20ac.txt": b"summer"})

    # --- folders that cannot be packed whole ------------------------------------------------------

    @unittest.skipIf(os.name != "posix", "builds a folder chain through open folders")
    def test_a_folder_that_cannot_be_listed_fails_the_archive(self):
        if WINE:
            self.skipTest("the chain is built with POSIX calls")
        source = self.path("src")
        write_tree(source, {"a.txt": b"a"})
        # Folders beyond the longest path the system accepts, reached through open folders.
        name = "d" * 200
        fd = os.open(source, os.O_RDONLY)
        try:
            for _ in range(24):
                os.mkdir(name, dir_fd=fd)
                inner = os.open(name, os.O_RDONLY, dir_fd=fd)
                os.close(fd)
                fd = inner
            with open(os.open("bottom.txt", os.O_CREAT | os.O_WRONLY, dir_fd=fd), "wb") as f:
                f.write(b"lost?")
        finally:
            os.close(fd)
        archive_path = self.path("x.zq")
        run = self.assertFailsWithOneLine(zqarc("create", archive_path, source))
        self.assertIn("cannot list the folder", run.err)
        self.assertIn(os.path.join(source, name, name), run.err)
        self.assertFalse(os.path.exists(archive_path))

    @unittest.skipIf(os.name != "posix", "needs symbolic links")
    def test_links_to_folders_are_skipped_with_a_warning(self):
        if WINE:
            self.skipTest("Wine shows host links as plain folders")
        source = self.path("src")
        write_tree(source, {"a.txt": b"a", "sub/b.txt": b"b" * 100})
        os.symlink(".", os.path.join(source, "sub", "loop"))
        os.symlink("..", os.path.join(source, "sub", "up"))
        os.symlink("../a.txt", os.path.join(source, "sub", "a-link.txt"))
        archive_path = self.path("links.zq")
        run = self.assertSucceeds(zqarc("create", archive_path, source))
        warnings = run.err.splitlines()
        self.assertEqual(len(warnings), 2, run)
        for link in ("loop", "up"):
            self.assertTrue(any(os.path.join(source, "sub", link) in w and "warning" in w
                                for w in warnings), run)
        self.assertEqual(zq11.read_file(archive_path).contents(),
                         {"a.txt": b"a", "sub\\b.txt": b"b" * 100, "sub\\a-link.txt": b"a"})

    # --- many entries and many threads ------------------------------------------------------------

    def test_many_entries_are_tested_and_extracted(self):
        # Linear work per entry: 20,000 entries take a moment, not minutes.
        count = 2000 if WINE else 20000
        entries = [("d%02d\\e%05d.txt" % (i % 50, i), b"%d" % i) for i in range(count)]
        archive_path = self.write_archive("many.zq", entries)
        run = self.assertSucceeds(zqarc("test", tool_path(archive_path)))
        self.assertIn("%d entries" % count, run.out)
        self.assertEqual(len(listing(self.assertSucceeds(zqarc("list", tool_path(archive_path))))),
                         count)
        out = self.path("out")
        self.assertSucceeds(zqarc("extract", tool_path(archive_path), tool_path(out)))
        self.assertEqual(read_tree(out), {n.replace("\\", "/"): d for n, d in entries})

    def test_threads_give_the_same_archive(self):
        rng = random.Random(14)
        files = {}
        for i in range(300):
            kind = i % 3
            size = rng.randint(0, 30000)
            data = (rng.randbytes(size) if kind == 0 else
                    b"".join(b"line %d\n" % k for k in range(size // 8)) if kind == 1 else b"")
            files["f%02d/n%03d.bin" % (i % 7, i)] = data
        files["big/large.bin"] = rng.randbytes(300000) * 4
        source = self.path("src")
        write_tree(source, files)
        made = {}
        for threads in ("1", "2", "5"):
            archive_path = self.path("t%s.zq" % threads)
            self.assertSucceeds(zqarc("create", "--threads", threads, tool_path(archive_path),
                                      tool_path(source)))
            with open(archive_path, "rb") as f:
                made[threads] = f.read()
        self.assertEqual(made["2"], made["1"])
        self.assertEqual(made["5"], made["1"])
        self.assertEqual({n.replace("\\", "/"): d
                          for n, d in zq11.parse(made["5"]).contents().items()}, files)

    # --- command line ---------------------------------------------------------------------------

    def test_bad_usage_and_failures_give_one_line(self):
        source = self.path("src")
        write_tree(source, {"a.txt": b"a"})
        os.makedirs(self.path("empty", ".only-hidden"))
        archive_path = self.write_archive("a.zq", [("a.txt", b"a"), ("sub\\b.txt", b"b")])
        plain = self.path("plain.txt")
        with open(plain, "wb") as f:
            f.write(b"not an archive")
        p = tool_path
        cases = [
            ("no command", []),
            ("unknown command", ["pack", p(archive_path)]),
            ("create without folder", ["create", p(self.path("x.zq"))]),
            ("list with two archives", ["list", p(archive_path), p(archive_path)]),
            ("extract without folder", ["extract", p(archive_path)]),
            ("extract with too many arguments", ["extract", p(archive_path), p(source), "a", "b"]),
            ("missing archive", ["list", p(self.path("missing.zq"))]),
            ("not an archive", ["list", p(plain)]),
            ("missing folder", ["create", p(self.path("x.zq")), p(self.path("nowhere"))]),
            ("folder is a file", ["create", p(self.path("x.zq")), p(plain)]),
            ("nothing to pack", ["create", p(self.path("x.zq")), p(self.path("empty"))]),
            ("archive folder missing", ["create", p(self.path("no", "x.zq")), p(source)]),
            ("destination below a file", ["extract", p(archive_path), p(os.path.join(plain, "d"))]),
            ("prefix matches nothing", ["extract", p(archive_path), p(self.path("d")), "nope"]),
            ("threads without a number", ["create", "--threads", p(self.path("x.zq")), p(source)]),
            ("no threads", ["create", "--threads", "0", p(self.path("x.zq")), p(source)]),
        ]
        for label, args in cases:
            with self.subTest(label):
                self.assertFailsWithOneLine(zqarc(*args))
        # Failed runs leave no archive behind.
        self.assertFalse(os.path.exists(self.path("x.zq")))
        for flag in ("--help", "-h"):
            with self.subTest(flag):
                run = self.assertSucceeds(zqarc(flag))
                self.assertIn("zqarc create [--threads N] ARCHIVE FOLDER", run.out)
                self.assertEqual(run.err, "")

    @unittest.skipIf(os.name != "posix", "needs a file size limit")
    def test_failed_write_fails_and_removes_the_archive(self):
        if WINE:
            self.skipTest("the limit would also bind the Wine server")
        import resource

        limit = 100 * 1024

        def limit_file_size():
            # Writes past the limit fail with EFBIG instead of killing the process.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        rng = random.Random(7)
        long_names = {"entry_%03d_with_a_long_name_that_makes_the_directory_large.txt" % i: b"x"
                      for i in range(200)}
        cases = [
            # The blobs alone outgrow the limit while the entries are added.
            ("writing an entry", {"f%d.bin" % i: rng.randbytes(60 * 1024) for i in range(3)}),
            # The blobs fit (about 93 KB) but moving them up behind the directory does not.
            ("moving the data", dict(long_names, **{"big.bin": rng.randbytes(90000)})),
        ]
        for label, files in cases:
            with self.subTest(label):
                source = self.path(label)
                write_tree(source, files)
                archive_path = self.path("full.zq")
                self.assertFailsWithOneLine(zqarc("create", archive_path, source,
                                                  preexec_fn=limit_file_size))
                self.assertFalse(os.path.exists(archive_path))

    def test_progress_is_shown_for_large_jobs_only(self):
        rng = random.Random(9)
        files = {"part%d.bin" % i: (rng.randbytes(64 * 1024) * 18)[:1100000] for i in range(5)}
        source = self.path("src")
        write_tree(source, files)
        archive_path = self.path("large.zq")
        dest = self.path("out")
        final = "zqarc: 5/5 entries, %.1f MB" % (sum(map(len, files.values())) / MB)
        for args in (["create", tool_path(archive_path), tool_path(source)],
                     ["test", tool_path(archive_path)],
                     ["extract", tool_path(archive_path), tool_path(dest)]):
            with self.subTest(args[0]):
                run = self.assertSucceeds(zqarc(*args))
                # One line, rewritten in place, that ends on the finished count.
                self.assertRegex(run.err, r"\A[^\n]*\n\Z", run)
                self.assertEqual(run.err.rstrip("\n").split("\r")[-1].rstrip(), final)
        self.assertEqual(read_tree(dest), files)


class CountingResult(unittest.TextTestResult):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.failed_tests = set()

    def _note(self, test):
        self.failed_tests.add(getattr(test, "test_case", test).id())

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._note(test)

    def addError(self, test, err):
        super().addError(test, err)
        self._note(test)

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            self._note(test)


def main(argv):
    global TOOL, WINE
    args = argv[1:]
    if len(args) == 3 and args[0] == "--wine":
        TOOL, WINE = [args[1], args[2]], True
    elif len(args) == 1 and not args[0].startswith("-"):
        TOOL = [args[0]]
    else:
        print("usage: test_interop.py TOOL | --wine WINE_RUN TOOL.exe", file=sys.stderr)
        return 2
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(InteropTest)
    result = unittest.TextTestRunner(verbosity=2, resultclass=CountingResult).run(suite)
    failed = len(result.failed_tests)
    passed = result.testsRun - failed - len(result.skipped)
    print("interop: %d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
