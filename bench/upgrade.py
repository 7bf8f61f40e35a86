#!/usr/bin/env python3
"""Times an upgrade under Wine: a setup run with /S over a previous installation of the same
payload, made by the same setup just before, for two setups side by side (a baseline and the
working tree), taking turns within each round. Reads the times from the log's stamps (one on
every line, in milliseconds), so that Wine's start-up and exit are left out, and the wall time
of the whole process beside them. Also times the fresh installation that precedes each
upgrade, so that the share of the previous installation can be told from the rest.
Runs inside the Wine environment that bench/setup.sh sets up (WINE64, WINEPREFIX, DISPLAY).
Usage: upgrade.py --runs N --drive-c PATH --logs DIR NAME=PROGRAM NAME=PROGRAM"""
import argparse
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

STAMP = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) (.*)$")
PREVIOUS = re.compile(r"^previous installation (?:removed|moved aside): (\d+) files")
# What the runs write: the folders of the detected hosts and the product's main folder.
WRITTEN_FOLDERS = ("bench", "Program Files (x86)/Ostrel")


def read_log(path):
    """[(seconds since the first line, text)] of a setup log."""
    lines = []
    with open(path, encoding="latin-1") as f:
        for raw in f:
            m = STAMP.match(raw.rstrip("\r\n"))
            if m:
                t = datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f")
                lines.append((t, m.group(2)))
    if not lines:
        sys.exit(f"upgrade: {path} holds no stamped line")
    first = lines[0][0]
    return [((t - first).total_seconds(), text) for t, text in lines]


def phases(lines):
    """The stretches of one run, in seconds, and the number of previous files it dealt with.
    install:  from the last "target N chosen" line (the install step begins) to "exit code";
    previous: the stretch that ends with the line "previous installation removed/moved aside"
              (from the line before it), where the previous files are deleted or moved aside;
    writing:  from there to the last file of the payload written ("written" before "report:");
    finish:   from there to "exit code" (the final record, the aside files deleted, the
              uninstaller, the entry in "Apps & features")."""
    def last(predicate):
        found = [i for i, (_, text) in enumerate(lines) if predicate(text)]
        if not found:
            sys.exit("upgrade: a line the times are read from is missing from the log")
        return found[-1]

    chosen = last(lambda text: re.match(r"target \d+ chosen: ", text))
    previous = last(lambda text: PREVIOUS.match(text))
    report = next(i for i, (_, text) in enumerate(lines) if text.startswith("report: "))
    # The uninstaller is written after the report; the payload's last file comes before it.
    written = max(i for i, (_, text) in enumerate(lines[:report]) if text.startswith("written "))
    end = last(lambda text: text.startswith("exit code "))
    at = lambda i: lines[i][0]
    return {
        "install": at(end) - at(chosen),
        "previous": at(previous) - at(previous - 1),
        "writing": at(written) - at(previous),
        "finish": at(end) - at(written),
        "files": int(PREVIOUS.match(lines[previous][1]).group(1)),
        "written": sum(1 for _, text in lines[:report] if text.startswith("written ")),
    }


def windows_path(path):
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def run_setup(wine, program, log):
    """Phases of one "/S" run of program, with its wall time as "wall"."""
    if os.path.exists(log):
        os.remove(log)
    start = time.perf_counter()
    code = subprocess.run([wine, program, "/S", "/LOG=" + windows_path(log)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    wall = time.perf_counter() - start
    if code != 0:
        sys.exit(f"upgrade: {program} /S answered {code}; see {log}")
    result = phases(read_log(log))
    result["wall"] = wall
    return result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--drive-c", required=True)
    ap.add_argument("--logs", required=True)
    ap.add_argument("sides", nargs=2, metavar="NAME=PROGRAM")
    a = ap.parse_args()
    wine = os.environ["WINE64"]
    sides = dict(side.split("=", 1) for side in a.sides)
    names = list(sides)
    os.makedirs(a.logs, exist_ok=True)

    times = {name: {"fresh": [], "upgrade": []} for name in names}
    for run in range(1, a.runs + 1):
        for name in names:
            # A clean machine, then the first installation, then the upgrade over it.
            for folder in WRITTEN_FOLDERS:
                shutil.rmtree(os.path.join(a.drive_c, folder), ignore_errors=True)
            fresh = run_setup(wine, sides[name], os.path.join(a.logs, f"{name}-fresh-{run}.log"))
            upgrade = run_setup(wine, sides[name], os.path.join(a.logs, f"{name}-upgrade-{run}.log"))
            times[name]["fresh"].append(fresh)
            times[name]["upgrade"].append(upgrade)
            print(f"  run {run}: {name:9s} upgrade {upgrade['install']:6.3f} s"
                  f" (previous files {upgrade['previous']:.3f} s, writing {upgrade['writing']:.3f} s,"
                  f" finish {upgrade['finish']:.3f} s, wall {upgrade['wall']:.3f} s),"
                  f" fresh {fresh['install']:6.3f} s", flush=True)
    for folder in WRITTEN_FOLDERS:
        shutil.rmtree(os.path.join(a.drive_c, folder), ignore_errors=True)

    def median(name, kind, key):
        return statistics.median(r[key] for r in times[name][kind])

    print(f"== medians of {a.runs} runs, seconds (install step from the log's stamps)")
    print(f"{'':9s} {'upgrade':>8s} {'fresh':>8s} {'up-fresh':>8s} {'previous':>8s} "
          f"{'writing':>8s} {'finish':>8s} {'fin-fresh':>9s} {'wall':>8s}  files")
    for name in names:
        up, fr = median(name, "upgrade", "install"), median(name, "fresh", "install")
        fin = median(name, "upgrade", "finish")
        print(f"{name:9s} {up:8.3f} {fr:8.3f} {up - fr:8.3f} {median(name, 'upgrade', 'previous'):8.3f} "
              f"{median(name, 'upgrade', 'writing'):8.3f} {fin:8.3f} "
              f"{fin - median(name, 'fresh', 'finish'):9.3f} {median(name, 'upgrade', 'wall'):8.3f}"
              f"  {times[name]['upgrade'][0]['files']} previous, {times[name]['upgrade'][0]['written']} written")
    print("per previous file (milliseconds):")
    for name in names:
        files = times[name]["upgrade"][0]["files"]
        up = median(name, "upgrade", "install") - median(name, "fresh", "install")
        fin = median(name, "upgrade", "finish") - median(name, "fresh", "finish")
        print(f"  {name:9s} upgrade minus fresh {1000 * up / files:.3f},"
              f" removed or moved aside {1000 * median(name, 'upgrade', 'previous') / files:.3f},"
              f" at the finish {1000 * fin / files:.3f}")
    base, ours = names
    ratio = median(ours, "upgrade", "install") / median(base, "upgrade", "install")
    wall = median(ours, "upgrade", "wall") / median(base, "upgrade", "wall")
    # The two runs of a round share the machine's load: their ratio varies less.
    rounds = statistics.median(o["install"] / b["install"]
                               for o, b in zip(times[ours]["upgrade"], times[base]["upgrade"]))
    print(f"upgrade: {ours} / {base} = {ratio:.2f} (install step), {wall:.2f} (whole run, wall time),"
          f" {rounds:.2f} (median of the rounds' ratios)")


if __name__ == "__main__":
    main()
