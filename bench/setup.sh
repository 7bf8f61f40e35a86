#!/usr/bin/env bash
# The setup under Wine, against baselines in the same Wine server (see setup_bench.cpp):
#   start-up until the dialog shows, against a one-dialog Win32 program;
#   the install step for the 64 MiB benchmark payload, against the 64-bit "zqarc.exe extract" of
#   the same archive.
# Builds its own setup with that payload (a tree of its own, so the test tree keeps the demo
# payload) and its own Wine prefix. Usage: bash bench/setup.sh [RUNS]   (default 7)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
BUILD=${QRX2_BUILD_DIR:-$here/build}
WORK="$BUILD/bench-setup"
RUNS=${1:-7}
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

cmake -S "$here" -B "$WORK/win64" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-x86_64.cmake" \
  -DQRX2_DEPS_PREFIX="$BUILD/deps/x86_64-w64-mingw32" -DQRX2_RUN_TESTS=OFF \
  -DQRX2_HOST_ZQARC="$BUILD/native/tools/zqarc" -DQRX2_PAYLOAD_DIR="$payload" >/dev/null
cmake --build "$WORK/win64" --target Install zqarc bench_minimal_dialog setup_bench >/dev/null

source scripts/lib/wine.sh
trap wine_stop EXIT
wine_start "$WORK"
wine_reg_import 32 '[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion]' \
  '"ProgramFilesDir"="C:\\Program Files (x86)"' '' \
  '[HKEY_LOCAL_MACHINE\SOFTWARE\Autodesk\3dsMax\11.0]' '"Installdir"="C:\\bench\\Max2009\\"' '' \
  '[HKEY_LOCAL_MACHINE\SOFTWARE\Autodesk\3dsMax\13.0]' '"Installdir"="C:\\bench\\Max2011\\"'
wine_reg_import 64 '[HKEY_LOCAL_MACHINE\SOFTWARE\Autodesk\3dsMax\13.0]' \
  '"Installdir"="C:\\bench\\Max2011x64\\"'

bench="$WORK/win64/bench/setup_bench.exe"
echo "== setup benchmarks under Wine, $RUNS runs each, $(nproc) cores"
"$WINE64" "$bench" startup "$(winepath_of "$WORK/win64/setup/Install.exe")" \
  "$(winepath_of "$WORK/win64/bench/bench_minimal_dialog.exe")" "$RUNS" | tr -d '\r'
"$WINE64" "$bench" install "$(winepath_of "$WORK/win64/setup/Install.exe")" \
  "$(winepath_of "$WORK/win64/tools/zqarc.exe")" "$(winepath_of "$WORK/win64/payload/Archive.DAT")" \
  'C:\bench\' "$RUNS" 2>"$WORK/install-bench.stderr" | tr -d '\r'
