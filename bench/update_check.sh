#!/usr/bin/env bash
# The CPU time of a setup run in which the update server offers nothing new (it announces the
# running version), for an earlier revision and the working tree side by side. Each setup runs
# under "/usr/bin/time -v" around wine, asks a loopback server, shows its update dialog until that
# closes by itself, then its own dialog, which a helper dismisses as soon as it shows. Prints
# user+sys of every run and the medians, and beside them the CPU time the Wine server spent
# meanwhile (messages between threads pass through it).
#   Usage: bash bench/update_check.sh REVISION [RUNS]     (RUNS default 3)
# REVISION (exported with "git archive") and the working tree are built in trees of their own
# under build/bench-update/. QRX2_DEPS_PREFIX and QRX2_HOST_ZQARC name a built Expat and a native
# zqarc; without them both are built as bench/setup.sh builds them.
set -euo pipefail

# Beside the loopback server (tests/net/with_server.py): the runs themselves.
if [ "${1:-}" = "--measure" ]; then
  server_ticks() {   # the Wine server's CPU time so far, in clock ticks
    if [ -n "$server_pid" ]; then awk '{print $14 + $15}' "/proc/$server_pid/stat"; else echo 0; fi
  }
  mkdir -p "$QRX2_TEST_SERVER_ROOT/same/ostrel2011"
  printf '1.0.0.7\r\n' >"$QRX2_TEST_SERVER_ROOT/same/ostrel2011/toolboxupdate.txt"
  server="http://127.0.0.1:$QRX2_TEST_SERVER_PORT/same"
  "$WINE64" "$driver" embed "$before_setup" 'C:\bench-update\before\Install.exe' "$server"
  "$WINE64" "$driver" embed "$after_setup" 'C:\bench-update\after\Install.exe' "$server"
  hz=$(getconf CLK_TCK)
  echo "== a setup run with no update offered, under /usr/bin/time -v: user+sys" \
    "(the Wine server meanwhile), $RUNS runs each"
  for run in $(seq 1 "$RUNS"); do
    for side in before after; do
      "$WINE64" "$driver" dismiss 120 &
      dismisser=$!
      start=$(server_ticks)
      /usr/bin/time -v -o "$WORK/time.txt" "$WINE64" "C:\\bench-update\\$side\\Install.exe" || true
      end=$(server_ticks)
      wait "$dismisser" || echo "$side: the setup's dialog never showed" >&2
      user=$(sed -n 's/.*User time (seconds): //p' "$WORK/time.txt")
      sys=$(sed -n 's/.*System time (seconds): //p' "$WORK/time.txt")
      awk -v side="$side" -v run="$run" -v u="$user" -v s="$sys" -v w="$((end - start))" -v hz="$hz" \
        'BEGIN {printf "%s run %d: %.2f s (user %.2f, sys %.2f), Wine server %.2f s\n",
                side, run, u + s, u, s, w / hz}' | tee -a "$WORK/runs.txt"
    done
  done
  exit 0
fi

here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
BUILD=${QRX2_BUILD_DIR:-$here/build}
WORK="$BUILD/bench-update"
[ $# -ge 1 ] || { echo "usage: bash bench/update_check.sh REVISION [RUNS]" >&2; exit 2; }
revision=$1
RUNS=${2:-3}
mkdir -p "$WORK"

deps=${QRX2_DEPS_PREFIX:-}
zqarc=${QRX2_HOST_ZQARC:-}
if [ -z "$deps" ] || [ -z "$zqarc" ]; then
  bash scripts/deps >/dev/null
  deps="$BUILD/deps/x86_64-w64-mingw32"
  bash scripts/build-expat x86_64-w64-mingw32 "$deps" >/dev/null
  cmake -S "$here" -B "$BUILD/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD/native" --target zqarc >/dev/null
  zqarc="$BUILD/native/tools/zqarc"
fi
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

build() {   # source folder, tree, targets...
  local source=$1 tree=$2; shift 2
  cmake -S "$source" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-x86_64.cmake" "${launcher[@]}" \
    -DQRX2_DEPS_PREFIX="$deps" -DQRX2_RUN_TESTS=OFF -DQRX2_HOST_ZQARC="$zqarc" >/dev/null
  cmake --build "$tree" -j2 --target "$@" >/dev/null
}

commit=$(git rev-parse --verify "$revision^{commit}")
source_before="$WORK/source-$commit"
if [ ! -d "$source_before" ]; then
  rm -rf "$source_before.tmp" && mkdir -p "$source_before.tmp"
  git archive "$commit" | tar -x -C "$source_before.tmp"
  mv "$source_before.tmp" "$source_before"
fi
echo "== building $revision ($commit) and the working tree"
build "$source_before" "$WORK/before" Install
build "$here" "$WORK/after" Install update_check_driver

source scripts/lib/wine.sh
trap wine_stop EXIT
wine_start "$WORK"

# The Wine server of this prefix, whose CPU time the runs read.
server_pid=""
for pid in $(pgrep -x wineserver64 || true); do
  if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
    server_pid=$pid
  fi
done

export WORK RUNS server_pid WINE64
export before_setup after_setup driver
before_setup=$(winepath_of "$WORK/before/setup/Install.exe")
after_setup=$(winepath_of "$WORK/after/setup/Install.exe")
driver=$(winepath_of "$WORK/after/bench/update_check_driver.exe")
: >"$WORK/runs.txt"
python3 tests/net/with_server.py -- bash "$here/bench/update_check.sh" --measure

echo "== medians of $RUNS runs"
median() {   # side, field
  grep "^$1 run" "$WORK/runs.txt" | awk -v f="$2" '{print $f}' | sort -n |
    sed -n "$(( (RUNS + 1) / 2 ))p"
}
for side in before after; do
  echo "$side: $(median "$side" 4) s user+sys, Wine server $(median "$side" 12) s"
done
