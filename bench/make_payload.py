#!/usr/bin/env python3
"""Writes a mixed payload folder like a real setup's: text and markup, already-compressed
bytes, many small files and a few large ones. Deterministic for a given seed.
Usage: make_payload.py OUTDIR [MEGABYTES]"""
import os
import random
import sys

WORDS = ("plugin material render scene node camera light texture export modifier "
         "viewport geometry mesh animation toolbox template style script value").split()


def text(rng, size):
    out = []
    n = 0
    while n < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14))) + "\n"
        out.append(line)
        n += len(line)
    return "".join(out).encode()[:size]


def binary_code(rng, size):
    # Executable-like: repeated structures with noise, compresses to about a half.
    block = bytes(rng.getrandbits(8) for _ in range(256))
    out = bytearray()
    while len(out) < size:
        chunk = bytearray(block)
        for _ in range(40):
            chunk[rng.randrange(256)] = rng.getrandbits(8)
        out += chunk
    return bytes(out[:size])


def main(out, megabytes=64):
    rng = random.Random(2011)
    total = megabytes * 1024 * 1024
    written = 0

    def put(rel, data):
        nonlocal written
        path = os.path.join(out, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        written += len(data)

    # A few large files: about 40 % of the payload.
    for i in range(4):
        put(f"3DSMax2011_x64/plugin{i}.dlu", binary_code(rng, total // 10))
    # Already-compressed media: about 20 %.
    for i in range(8):
        put(f"QRX2_Resources/media/clip{i}.pak", bytes(rng.getrandbits(8) for _ in range(total // 40)))
    # Many small text, markup and header files for the rest.
    i = 0
    while written < total:
        folder = rng.choice(["QRX2_Resources/templates", "SDK/Include", "SDK/Samples/src", "docs"])
        ext = rng.choice([".html", ".css", ".h", ".cpp", ".txt", ".xml"])
        put(f"{folder}/sub{i % 17}/file{i}{ext}", text(rng, min(rng.randint(200, 40000), total - written)))
        i += 1
    print(f"payload: {written} bytes in {out}")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 64)
