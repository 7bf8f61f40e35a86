#!/usr/bin/env python3
"""Packs and unpacks the benchmark payload with zqarc and, side by side, with zip -9 / unzip,
and measures a one-shot zlib inflate of the same archive's blobs as the floor for extraction.
The contenders run in turns within each round, so that a machine busy with other work slows
them alike; prints the median time of N rounds and the ratios against the baselines.
Usage: run.py ZQARC [--work DIR] [--megabytes 64] [--runs 5]"""
import statistics
import argparse
import os
import shutil
import struct
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def timed(fn):
    t = time.perf_counter()
    fn()
    return time.perf_counter() - t


def medians(runs, contenders):
    """{name: median seconds}, the contenders taking turns in every round."""
    times = {name: [] for name in contenders}
    for _ in range(runs):
        for name, fn in contenders.items():
            times[name].append(timed(fn))
    return {name: statistics.median(values) for name, values in times.items()}


def run(cmd, cwd=None):
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def blobs(path):
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<I", data, 16)[0]
    pos, out = 20, []
    for _ in range(count):
        (length,) = struct.unpack_from("<H", data, pos)
        pos += 2 + length
        offset, size = struct.unpack_from("<II", data, pos)
        pos += 8
        out.append(data[offset:offset + size])
    return out


def inflate_all(items):
    for b in items:
        if b[:4] == b"PAC\0":
            zlib.decompress(b[8:])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("zqarc")
    ap.add_argument("--work", default="/tmp/qrx2-bench")
    ap.add_argument("--megabytes", type=int, default=64)
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    zqarc = os.path.abspath(a.zqarc)
    for tool in ("zip", "unzip"):
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is missing (scripts/deps installs it)")

    work = os.path.abspath(a.work)
    payload = os.path.join(work, "payload")
    if not os.path.isdir(payload):
        subprocess.run([sys.executable, os.path.join(HERE, "make_payload.py"), payload,
                        str(a.megabytes)], check=True)
    zq, zp = os.path.join(work, "payload.zq"), os.path.join(work, "payload.zip")
    out_zq, out_zip = os.path.join(work, "out-zq"), os.path.join(work, "out-zip")

    def zq_create(threads=None):
        if os.path.exists(zq):
            os.remove(zq)
        run([zqarc, "create"] + (["--threads", str(threads)] if threads else []) +
            [zq, payload + "/"])

    def zip_create():
        if os.path.exists(zp):
            os.remove(zp)
        run(["zip", "-9", "-r", "-q", zp, "."], cwd=payload)

    def zq_extract():
        shutil.rmtree(out_zq, ignore_errors=True)
        run([zqarc, "extract", zq, out_zq + "/"])

    def unzip_extract():
        shutil.rmtree(out_zip, ignore_errors=True)
        run(["unzip", "-q", zp, "-d", out_zip])

    threads = os.cpu_count() or 1
    t = medians(a.runs, {
        "zqarc create": zq_create,
        "zqarc create, 1 thread": lambda: zq_create(1),
        "zip -9 -r": zip_create,
    })
    t.update(medians(a.runs, {"zqarc extract": zq_extract, "unzip": unzip_extract}))
    items = blobs(zq)
    t.update(medians(a.runs, {"zlib inflate (floor)": lambda: inflate_all(items)}))
    size = sum(os.path.getsize(os.path.join(r, f)) for r, _, fs in os.walk(payload) for f in fs)

    print(f"payload: {size / 2**20:.1f} MiB, {sum(len(fs) for _, _, fs in os.walk(payload))} files")
    print(f"archive: zqarc {os.path.getsize(zq) / 2**20:.1f} MiB, zip {os.path.getsize(zp) / 2**20:.1f} MiB")
    for k, v in t.items():
        print(f"{k:22s} {v:7.3f} s")
    print("ratios (below 1 is faster than the baseline):")
    print(f"  pack:    zqarc create / zip -9      = {t['zqarc create'] / t['zip -9 -r']:.2f}"
          f"  ({threads} threads)")
    print(f"  pack:    1 thread / zip -9          = {t['zqarc create, 1 thread'] / t['zip -9 -r']:.2f}")
    print(f"  extract: zqarc extract / unzip      = {t['zqarc extract'] / t['unzip']:.2f}")
    print(f"  extract: zqarc extract / inflate    = {t['zqarc extract'] / t['zlib inflate (floor)']:.2f}")


if __name__ == "__main__":
    main()
