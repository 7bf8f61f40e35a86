#!/usr/bin/env bash
# The setup under Wine, against baselines in the same Wine server (see setup_bench.cpp):
#   start-up until the dialog shows, against a one-dialog Win32 program, and against the same
#   program carrying the setup's manifest (common controls 6) with those controls made ready,
#   and against the setup's own dialog template shown by an otherwise empty program;
#   the install step for the 64 MiB benchmark payload, against the 64-bit "zqarc.exe extract" of
#   the same archive.
# Builds its own setup with that payload (a tree of its own, so the test tree keeps the demo
# payload) and its own Wine prefix.
#   Usage: bash bench/setup.sh [RUNS] [demo] [startup]     (RUNS default 7)
#          bash bench/setup.sh upgrade [RUNS] [REVISION]   (REVISION default e1a13f9)
#   demo     the setup with the demo payload instead (a tree of its own again)
#   startup  only the start-up measurement
#   upgrade  an upgrade instead: "/S" over the installation the same setup made just before,
#            for REVISION and the working tree, in turns (bench/upgrade.py). REVISION (exported
#            with "git archive") is built with the same payload and options in a tree of its own.
# QRX2_DEPS_PREFIX and QRX2_HOST_ZQARC name a built Expat and a native zqarc; without them both
# are built under the build folder.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
BUILD=${QRX2_BUILD_DIR:-$here/build}
WORK="$BUILD/bench-setup"
RUNS=7
demo=""
startup_only=""
upgrade=""
revision=e1a13f9
usage() {
  echo "usage: bash bench/setup.sh [RUNS] [demo] [startup]" >&2
  echo "       bash bench/setup.sh upgrade [RUNS] [REVISION]" >&2
  exit 2
}
for arg in "$@"; do
  case "$arg" in
    upgrade) upgrade=1 ;;
    demo) demo=1 ;;
    startup) startup_only=1 ;;
    "") usage ;;
    *[!0-9]*) [ -n "$upgrade" ] || usage; revision=$arg ;;
    *) RUNS=$arg ;;
  esac
done
[ -z "$upgrade" ] || [ -z "$demo$startup_only" ] || usage
mkdir -p "$WORK"

deps=${QRX2_DEPS_PREFIX:-}
zqarc=${QRX2_HOST_ZQARC:-}
if [ -z "$deps" ] || [ -z "$zqarc" ]; then
  bash scripts/deps >/dev/null
  deps="$BUILD/deps/x86_64-w64-mingw32"
  bash scripts/build-expat x86_64-w64-mingw32 "$deps" >/dev/null
  cmake -S "$here" -B "$BUILD/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD/native" -j2 --target zqarc >/dev/null
  zqarc="$BUILD/native/tools/zqarc"
fi
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# As scripts/test compiles: paths relative to the build folder, so that another clone's objects
# are found again.
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1

# The benchmark payload, with its folders renamed to archive folders the detected hosts install,
# so that the setup installs every file that "zqarc extract" writes.
payload="$WORK/payload"
if [ ! -d "$payload" ]; then
  rm -rf "$WORK/payload.tmp"
  python3 bench/make_payload.py "$WORK/payload.tmp" 64
  mv "$WORK/payload.tmp/3DSMax2011_x64" "$WORK/payload.tmp/3DSMax2010_x64"
  mv "$WORK/payload.tmp/SDK" "$WORK/payload.tmp/3DSMax2010"
  mv "$WORK/payload.tmp/docs" "$WORK/payload.tmp/3DSMax2009"
  mv "$WORK/payload.tmp" "$payload"
fi

configure() {   # source folder, tree, payload folder
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$1/cmake/mingw-x86_64.cmake" "${launcher[@]}" \
    -DQRX2_DEPS_PREFIX="$deps" -DQRX2_RUN_TESTS=OFF -DQRX2_HOST_ZQARC="$zqarc" \
    -DQRX2_PAYLOAD_DIR="$3" >/dev/null
}

tree="$WORK/win64"
if [ -n "$demo" ]; then
  tree="$WORK/win64-demo"
  configure "$here" "$tree" "$here/resources/payload"
else
  configure "$here" "$tree" "$payload"
fi
if [ -n "$upgrade" ]; then
  commit=$(git rev-parse --verify "$revision^{commit}")
  source_before="$WORK/source-$commit"
  if [ ! -d "$source_before" ]; then
    rm -rf "$source_before.tmp" && mkdir -p "$source_before.tmp"
    git archive "$commit" | tar -x -C "$source_before.tmp"
    mv "$source_before.tmp" "$source_before"
  fi
  tree_before="$WORK/win64-$commit"
  echo "== building $revision ($commit) and the working tree with the benchmark payload"
  configure "$source_before" "$tree_before" "$payload"
  cmake --build "$tree_before" -j2 --target Install >/dev/null
  cmake --build "$tree" -j2 --target Install >/dev/null
else
  cmake --build "$tree" -j2 --target Install zqarc bench_minimal_dialog \
    bench_minimal_dialog_manifest bench_setup_template setup_bench >/dev/null
fi

source scripts/lib/wine.sh
trap wine_stop EXIT
wine_start "$WORK"
wine_reg_import 32 '[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion]' \
  '"ProgramFilesDir"="C:\\Program Files (x86)"' '' \
  '[HKEY_LOCAL_MACHINE\SOFTWARE\Autodesk\3dsMax\11.0]' '"Installdir"="C:\\bench\\Max2009\\"' '' \
  '[HKEY_LOCAL_MACHINE\SOFTWARE\Autodesk\3dsMax\13.0]' '"Installdir"="C:\\bench\\Max2011\\"'
wine_reg_import 64 '[HKEY_LOCAL_MACHINE\SOFTWARE\Autodesk\3dsMax\13.0]' \
  '"Installdir"="C:\\bench\\Max2011x64\\"'

if [ -n "$upgrade" ]; then
  echo "== an upgrade under Wine (\"/S\" over the same payload), $RUNS runs each, $(nproc) cores," \
    "payload $(stat -c %s "$tree/payload/Archive.DAT") bytes packed"
  WINE64="$WINE64" python3 bench/upgrade.py --runs "$RUNS" --drive-c "$WINEPREFIX/drive_c" --logs "$WORK/upgrade-logs" \
    "$revision=$(winepath_of "$tree_before/setup/Install.exe")" \
    "working=$(winepath_of "$tree/setup/Install.exe")"
  exit 0
fi

bench="$tree/bench/setup_bench.exe"
echo "== setup benchmarks under Wine, $RUNS runs each, $(nproc) cores," \
  "payload $(stat -c %s "$tree/payload/Archive.DAT") bytes packed"
"$WINE64" "$bench" startup "$(winepath_of "$tree/setup/Install.exe")" \
  "$(winepath_of "$tree/bench/bench_minimal_dialog.exe")" "$RUNS" \
  "$(winepath_of "$tree/bench/bench_minimal_dialog_manifest.exe")" \
  "$(winepath_of "$tree/bench/bench_setup_template.exe")" | tr -d '\r'
[ -n "$startup_only" ] && exit 0
"$WINE64" "$bench" install "$(winepath_of "$tree/setup/Install.exe")" \
  "$(winepath_of "$tree/tools/zqarc.exe")" "$(winepath_of "$tree/payload/Archive.DAT")" \
  'C:\bench\' "$RUNS" 2>"$WORK/install-bench.stderr" | tr -d '\r'
