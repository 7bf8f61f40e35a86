#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into a folder: small, valid and nearly valid
inputs from which the fuzzer mutates. Usage: seeds.py OUTDIR"""
import os
import struct
import sys
import zlib


def blob(data, raw=False):
    if raw:
        return b"RAW\0" + struct.pack("<I", len(data)) + data
    return b"PAC\0" + struct.pack("<I", len(data)) + zlib.compress(data, 9)


def archive(entries, version=(0x0200, 0)):
    records = b""
    blobs = []
    for name, data, raw in entries:
        blobs.append(blob(data, raw))
    names = [n.encode() + b"\0" for n, _, _ in entries]
    d = 12 + sum(10 + len(n) for n in names)
    offset = 8 + d
    for n, b in zip(names, blobs):
        records += struct.pack("<H", len(n)) + n + struct.pack("<II", offset, len(b))
        offset += len(b)
    head = b"ZQ11" + struct.pack(">HH", *version) + b"RAW\0" + struct.pack("<II", d, len(entries))
    return head + records + b"".join(blobs)


def main(out):
    seeds = {
        "archive": {
            "empty": archive([]),
            "one": archive([("a.txt", b"hello hello hello", False)]),
            "tree": archive([("SDK\\include\\a.h", b"#define A 1\n" * 20, False),
                             ("3DSMax2009\\x.dlu", bytes(range(256)), True),
                             ("QRX2_Resources\\templates\\e.css", b"", False)]),
        },
        "blob": {
            "pac": blob(b"The quick brown fox " * 30),
            "raw": blob(b"12345", raw=True),
            "empty": blob(b""),
            "plain": b"\x80plain bytes",
        },
    }
    for target, files in seeds.items():
        folder = os.path.join(out, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
