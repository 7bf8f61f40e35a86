#!/usr/bin/env python3
"""Peak resident memory of reading a comma-separated property table, set against the file's size.
Writes three tables of about 965 KB (400 long column names over rows of bare commas; 1,000 short
columns; an ordinary 3-column table of many short rows) and one table of two lines as the
process's floor, then runs table_memory on each under /usr/bin/time -v, the programs taking turns
in every round, and prints the median maximum resident set size of N rounds: in KB, as a multiple
of the file's size, and above the floor as a multiple of the file's size.
--baseline names a second table_memory (another revision) measured side by side.
Usage: table_memory.py TABLE_MEMORY [--baseline OTHER] [--runs 5] [--walk rows|cells] [--work DIR]"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

TARGET = 965_000


def long_names():
    names = ",".join("'%s'" % ("column%03d_" % i).ljust(590, "n") for i in range(400))
    row = "," * 399
    return names, row, None


def short_columns():
    names = ",".join("'c%d'" % i for i in range(1000))
    cells = [""] * 1000
    for i in range(0, 1000, 125):
        cells[i] = "v"
    return names, ",".join(cells), None


def three_columns():
    return "'Name','Value','Comment'", None, lambda n: "name%05d,%07d,comment" % (n % 100000, n)


SHAPES = [("400 long names, rows of commas", long_names),
          ("1,000 short columns", short_columns),
          ("3 columns, short rows", three_columns)]


def write_table(path, header, row, numbered):
    lines = [header]
    size = len(header) + 2
    n = 0
    while size < TARGET:
        line = row if numbered is None else numbered(n)
        lines.append(line)
        size += len(line) + 2
        n += 1
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    return n


def peak_kb(program, path, walk):
    result = subprocess.run(["/usr/bin/time", "-v", program, path, walk],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("%s failed on %s:\n%s" % (program, path, result.stderr))
    found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr)
    return int(found.group(1))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--baseline")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--walk", choices=["rows", "cells"], default="rows")
    ap.add_argument("--work")
    args = ap.parse_args()
    programs = [("this", os.path.abspath(args.program))]
    if args.baseline:
        programs.append(("baseline", os.path.abspath(args.baseline)))

    with tempfile.TemporaryDirectory(dir=args.work) as work:
        floor_path = os.path.join(work, "floor.csv")
        with open(floor_path, "w", newline="") as f:
            f.write("'a','b'\r\n1,2\r\n")
        tables = []
        for i, (title, shape) in enumerate(SHAPES):
            path = os.path.join(work, "table%d.csv" % i)
            rows = write_table(path, *shape())
            tables.append((title, path, rows, os.path.getsize(path)))

        samples = {(who, path): [] for who, _ in programs for path in [floor_path] + [t[1] for t in tables]}
        for _ in range(args.runs):
            for path in [floor_path] + [t[1] for t in tables]:
                for who, program in programs:
                    samples[(who, path)].append(peak_kb(program, path, args.walk))
        median = {key: statistics.median(values) for key, values in samples.items()}

    print("walk: %s; median of %d runs; floor = a two-line table" % (args.walk, args.runs))
    for who, _ in programs:
        print("%-8s floor %d KB" % (who, median[(who, floor_path)]))
    print("%-32s %9s %6s  %-8s %10s %8s %12s" % ("table", "bytes", "rows", "program", "peak KB",
                                                 "x size", "x size above floor"))
    for title, path, rows, size in tables:
        for who, _ in programs:
            kb = median[(who, path)]
            above = kb - median[(who, floor_path)]
            print("%-32s %9d %6d  %-8s %10d %8.1f %12.1f" % (title, size, rows, who, kb,
                                                            kb * 1024 / size, above * 1024 / size))
        if args.baseline:
            print("%-32s %s this / baseline: %.3f" % ("", " " * 16,
                  median[("this", path)] / median[("baseline", path)]))


if __name__ == "__main__":
    main()
