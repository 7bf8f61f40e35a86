#!/usr/bin/env python3
"""zqarc create refuses a file of more than INT_MAX bytes instead of packing part of it.

Sizes in the archive format are 32-bit; a file above INT_MAX used to be packed as the low 32 bits
of its size (a 4 GiB + 10 byte file as 10 bytes) with exit status 0. The run must fail, name the
file, and leave no archive. The files are sparse, so they cost no disk.

usage: zqarc_bigfile.py TOOL
       zqarc_bigfile.py --wine WINE_RUN TOOL.exe
"""

import os
import subprocess
import sys
import tempfile


def main(argv):
    args = argv[1:]
    wine = len(args) == 3 and args[0] == "--wine"
    if wine:
        tool = [args[1], args[2]]
    elif len(args) == 1 and not args[0].startswith("-"):
        tool = [args[0]]
    else:
        print("usage: zqarc_bigfile.py TOOL | --wine WINE_RUN TOOL.exe", file=sys.stderr)
        return 2

    def shown(path):
        # Under Wine the tool sees the host's / as Z:.
        return "Z:" + path.replace("/", "\\") if wine else path

    failures = []
    sizes = {"INT_MAX + 1": 2**31, "3 GiB": 3 * 2**30, "4 GiB + 10": 4 * 2**30 + 10}
    for label, size in sizes.items():
        with tempfile.TemporaryDirectory(prefix="zqarc-big-") as scratch:
            folder = os.path.join(scratch, "payload")
            os.makedirs(folder)
            with open(os.path.join(folder, "small.txt"), "wb") as f:
                f.write(b"small\n")
            with open(os.path.join(folder, "big.bin"), "wb") as f:
                f.truncate(size)
            archive = os.path.join(scratch, "out.zq")
            run = subprocess.run(tool + ["create", shown(archive), shown(folder)],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=300)
            err = run.stderr.decode("latin-1")
            problems = []
            if run.returncode == 0:
                problems.append("exit status 0")
            if "big.bin" not in err:
                problems.append("the error does not name big.bin: %r" % err[-300:])
            if os.path.exists(archive):
                problems.append("an archive was left behind (%d bytes)" % os.path.getsize(archive))
            status = "ok" if not problems else "FAILED: " + "; ".join(problems)
            print("%-12s rc=%d %s" % (label, run.returncode, status))
            if problems:
                failures.append(label)
    print("zqarc_bigfile: %d passed, %d failed" % (len(sizes) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
