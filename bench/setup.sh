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
#   demo     the setup with the demo payload instead (a tree of its own again)
#   startup  only the start-up measurement
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
BUILD=${QRX2_BUILD_DIR:-$here/build}
WORK="$BUILD/bench-setup"
RUNS=7
demo=""
startup_only=""
for arg in "$@"; do
  case "$arg" in
    demo) demo=1 ;;
    startup) startup_only=1 ;;
    *[!0-9]*|"") echo "usage: bash bench/setup.sh [RUNS] [demo] [startup]" >&2; exit 2 ;;
    *) RUNS=$arg ;;
  esac
done
mkdir -p "$WORK"

bash scripts/deps >/dev/null
bash scripts/build-expat x86_64-w64-mingw32 "$BUILD/deps/x86_64-w64-mingw32" >/dev/null
cmake -S "$here" -B "$BUILD/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD/native" --target zqarc >/dev/null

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

tree="$WORK/win64"
payload_option=(-DQRX2_PAYLOAD_DIR="$payload")
if [ -n "$demo" ]; then
  tree="$WORK/win64-demo"
  payload_option=(-DQRX2_PAYLOAD_DIR="$here/resources/payload")
fi
cmake -S "$here" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-x86_64.cmake" \
  -DQRX2_DEPS_PREFIX="$BUILD/deps/x86_64-w64-mingw32" -DQRX2_RUN_TESTS=OFF \
  -DQRX2_HOST_ZQARC="$BUILD/native/tools/zqarc" "${payload_option[@]}" >/dev/null
cmake --build "$tree" --target Install zqarc bench_minimal_dialog bench_minimal_dialog_manifest bench_setup_template setup_bench >/dev/null

source scripts/lib/wine.sh
trap wine_stop EXIT
wine_start "$WORK"
wine_reg_import 32 '[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion]' \
  '"ProgramFilesDir"="C:\\Program Files (x86)"' '' \
  '[HKEY_LOCAL_MACHINE\SOFTWARE\Autodesk\3dsMax\11.0]' '"Installdir"="C:\\bench\\Max2009\\"' '' \
  '[HKEY_LOCAL_MACHINE\SOFTWARE\Autodesk\3dsMax\13.0]' '"Installdir"="C:\\bench\\Max2011\\"'
wine_reg_import 64 '[HKEY_LOCAL_MACHINE\SOFTWARE\Autodesk\3dsMax\13.0]' \
  '"Installdir"="C:\\bench\\Max2011x64\\"'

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
