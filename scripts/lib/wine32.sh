# Sourced after scripts/lib/wine.sh by the scripts that run the 32-bit (shipping) build.
#
# This machine's kernel runs no 32-bit code, so Debian's 32-bit Wine runs under QEMU's user-mode
# emulator, beside the native 64-bit Wine of the same version and sharing its wineserver: one
# prefix holds 32- and 64-bit processes, as 64-bit Windows does (WoW64).
#
# Nothing i386 is installed on the machine. The 32-bit Wine and its libraries are unpacked into a
# private sysroot through an apt state of its own that sees only i386, so the 64-bit Wine of the
# other suites stays as it is. What changes system-wide: the qemu-user-static package
# (scripts/deps) and one binfmt_misc entry that hands i386 ELF files to it.
#
#   wine32_install DIR   points DIR/i386root at a finished sysroot, made once for each set of
#                        inputs in the user's cache folder (see below)
#   wine32_use DIR       points WINE64/WINE32 at the sysroot's loaders and exports QEMU_LD_PREFIX
#   wine32_start DIR     wine_start with those loaders: a WoW64 prefix in DIR/wineprefix
#   wine32_check         a 32-bit Windows program must start and answer, or the stage fails

WINE32_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

wine32_fail() { echo "wine32: $*" >&2; return 1; }

# i386 ELF files to qemu-i386-static. F: the interpreter is opened now, so it works in any mount
# namespace; P: argv[0] is kept, which Wine's loader needs to find itself.
wine32_binfmt() {
  local entry=/proc/sys/fs/binfmt_misc/qemu-i386
  [ -x /usr/bin/qemu-i386-static ] || { wine32_fail "qemu-i386-static is missing (scripts/deps installs qemu-user-static)"; return 1; }
  if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null \
      || { wine32_fail "binfmt_misc cannot be mounted: i386 programs cannot be handed to QEMU"; return 1; }
  fi
  if [ -e "$entry" ] && ! grep -q '^interpreter /usr/bin/qemu-i386-static' "$entry"; then
    echo -1 >"$entry" 2>/dev/null   # an entry of another emulator: ours replaces it
  fi
  if [ ! -e "$entry" ]; then
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:FP' \
      >/proc/sys/fs/binfmt_misc/register 2>/dev/null \
      || { wine32_fail "the qemu-i386 binfmt_misc entry cannot be registered"; return 1; }
  fi
  grep -qx enabled "$entry" || echo 1 >"$entry"
  grep -qx enabled "$entry" || { wine32_fail "the qemu-i386 binfmt_misc entry is disabled"; return 1; }
}

# The sysroot is kept in ${QRX2_CACHE_DIR:-${XDG_CACHE_HOME:-~/.cache}/qrx2}/wine32-KEY and shared
# by every clone on the machine. KEY covers everything it is made from: the exact i386 packages
# apt would take today (names and versions), the host's Wine and compiler, this file and
# qemufix.c. So a changed mirror, Wine or recipe makes a new one; nothing stale is reused. It is
# made in a folder of its own and renamed into place when finished, so that two runs at once
# never see half of one.
wine32_install() {
  local base aptd want
  base=$(realpath -m "$1")
  aptd="$base/apt"
  wine32_binfmt || return 1
  local winever
  winever=$(dpkg-query -W -f='${Version}' wine64 2>/dev/null) \
    || { wine32_fail "wine64 is not installed (scripts/deps installs it)"; return 1; }
  rm -rf "$aptd/state"   # downloaded packages are kept for the next sysroot
  mkdir -p "$base" "$aptd"/state/lists/partial "$aptd"/cache/archives/partial "$aptd"/sources.list.d "$aptd"/prefs.d
  touch "$aptd"/state/status
  [ -s /etc/apt/sources.list.d/debian.sources ] && cp /etc/apt/sources.list.d/debian.sources "$aptd/sources.list.d/"
  [ -s /etc/apt/sources.list ] && { grep -E '^deb ' /etc/apt/sources.list >"$aptd/sources.list.d/main.list" || true; }
  cat >"$aptd/apt.conf" <<EOF
APT::Architecture "i386";
APT::Architectures { "i386"; };
Dir::State "$aptd/state";
Dir::State::status "$aptd/state/status";
Dir::Cache "$aptd/cache";
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$aptd/sources.list.d";
Dir::Etc::PreferencesParts "$aptd/prefs.d";
Acquire::Languages "none";
APT::Install-Recommends "false";
EOF
  if ! APT_CONFIG="$aptd/apt.conf" apt-get update -qq >"$base/apt-update.log" 2>&1; then
    cat "$base/apt-update.log" >&2
    wine32_fail "the i386 package lists cannot be downloaded (see above)"; return 1
  fi
  # The same version as the 64-bit Wine: both halves meet in one wineserver.
  local packages=("wine32=$winever" "wine32-preloader=$winever" "libwine=$winever" "fonts-wine=$winever"
    libgnutls30 libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1
    libxfixes3 libxxf86vm1)
  local plan
  # Names and versions only: the release label beside them changes with every point release.
  if ! plan=$(APT_CONFIG="$aptd/apt.conf" apt-get install -s -qq "${packages[@]}" 2>"$base/apt-plan.log" \
       | sed -nE 's/^Inst ([^ ]+) (\[[^]]*\] )?\(([^ ]+) .*$/\1 \3/p' | grep .); then
    cat "$base/apt-plan.log" >&2
    wine32_fail "apt cannot plan the 32-bit Wine packages (wine32 $winever) (see above)"; return 1
  fi
  want="$winever $( { echo "$plan"; dpkg-query -W -f='${Version}\n' wine64-preloader 2>/dev/null
    gcc --version | head -n 1; cat "${BASH_SOURCE[0]}" "$WINE32_HERE/scripts/wine32/qemufix.c"; } | sha256sum | cut -c1-16)"
  local cache final
  cache=${QRX2_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/qrx2}
  final="$cache/wine32-${want##* }"
  if [ -f "$final/i386root/.ostrel-sysroot" ] && [ "$(cat "$final/i386root/.ostrel-sysroot")" = "$want" ]; then
    touch "$final/i386root/.ostrel-sysroot"   # in use: spared by the clean-up below
    rm -rf "$base/i386root" && ln -s "$final/i386root" "$base/i386root"
    echo "wine32: sysroot $final (Wine $winever, made before)"
    return 0
  fi
  echo "wine32: making the 32-bit Wine sysroot $final (Wine $winever)"
  mkdir -p "$cache" || { wine32_fail "cannot create $cache"; return 1; }
  # Sysroots that no run has used for a week: the inputs they were made from are gone.
  find "$cache" -maxdepth 3 -path "$cache/wine32-*/i386root/.ostrel-sysroot" -mtime +7 2>/dev/null \
    | while read -r old; do rm -rf "${old%/i386root/.ostrel-sysroot}"; done
  find "$cache" -maxdepth 1 -name 'wine32-new.*' -mmin +1440 -exec rm -rf {} + 2>/dev/null
  local work
  work=$(mktemp -d "$cache/wine32-new.XXXXXX") || { wine32_fail "cannot create a folder in $cache"; return 1; }
  if ! wine32_make_root "$aptd" "$work/i386root" "$base" "${packages[@]}"; then
    rm -rf "$work"; return 1
  fi
  echo "$want" >"$work/i386root/.ostrel-sysroot"
  # Another run may have finished the same sysroot meanwhile: then that one stays.
  mv -T "$work" "$final" 2>/dev/null || rm -rf "$work"
  [ -f "$final/i386root/.ostrel-sysroot" ] || { wine32_fail "the sysroot $final is missing"; return 1; }
  rm -rf "$base/i386root" && ln -s "$final/i386root" "$base/i386root"
  echo "wine32: sysroot ready ($(cat "$base/loader.log"))"
}

# Downloads the packages and unpacks them into ROOT, then does what their maintainer scripts
# and the emulator need: wine32_make_root APT-FOLDER ROOT LOG-FOLDER PACKAGE...
wine32_make_root() {
  local aptd=$1 root=$2 base=$3; shift 3
  if ! APT_CONFIG="$aptd/apt.conf" apt-get install -y -qq --download-only "$@" >"$base/apt-download.log" 2>&1; then
    tail -n 30 "$base/apt-download.log" >&2
    wine32_fail "the 32-bit Wine packages cannot be downloaded (see above)"; return 1
  fi
  local deb count=0
  mkdir -p "$root"
  for deb in "$aptd"/cache/archives/*.deb; do
    dpkg -x "$deb" "$root" || { wine32_fail "cannot unpack $deb"; return 1; }
    count=$((count + 1))
  done
  [ "$count" -gt 0 ] && [ -x "$root/usr/lib/wine/wine" ] \
    || { wine32_fail "the downloaded packages hold no 32-bit Wine loader"; return 1; }

  # What the packages' maintainer scripts would have done. libwine's: MinGW's zlib1.dll stamped
  # as a Wine builtin (user32 imports it).
  local pair in out
  for pair in i686:i386 x86_64:x86_64; do
    in="$root/usr/${pair%%:*}-w64-mingw32/lib/zlib1.dll"
    out="$root/usr/lib/i386-linux-gnu/wine/${pair##*:}-windows/zlib1.dll"
    [ -f "$in" ] || continue
    { head -c 64 "$in"; printf 'Wine builtin DLL'; head -c 16 /dev/zero; tail -c +97 "$in"; } >"$out"
  done
  # The sysroot's own library cache: with the host's, the guest's ld.so picks host libraries.
  echo 'include /etc/ld.so.conf.d/*.conf' >"$root/etc/ld.so.conf"
  ldconfig -r "$root" || { wine32_fail "ldconfig of the sysroot failed"; return 1; }

  # Wine 8 finds the loader of the other bitness next to the real path of its own (it ignores
  # WINELOADER for that), so both loaders must stand in one folder: copies of the native 64-bit
  # loader and preloader go beside the 32-bit ones. The 64-bit loader finds its ntdll.so from
  # there through the link below.
  cp /usr/lib/wine/wine64 "$root/usr/lib/wine/wine64"
  cp /usr/lib/wine/wine64-preloader.static "$root/usr/lib/wine/wine64-preloader" 2>/dev/null \
    || cp /usr/lib/wine/wine64-preloader "$root/usr/lib/wine/wine64-preloader"
  mkdir -p "$root/usr/lib/x86_64-linux-gnu"
  ln -sfn /usr/lib/x86_64-linux-gnu/wine "$root/usr/lib/x86_64-linux-gnu/wine"

  # QEMU reserves the whole span of a static program's segments. The i386 preloader has its
  # header at 0x08048000 and its code at 0x7d400000, which left 112 MB of address space and
  # pushed ntdll off its base. A private copy with the header moved next to the code leaves
  # about 1.9 GB. (Without the preloader Wine hangs.)
  python3 - "$root/usr/lib/wine/wine-preloader.static" "$root/usr/lib/wine/wine-preloader.qemu" <<'PY' \
    || { wine32_fail "the i386 preloader could not be moved"; return 1; }
import struct, sys
b = bytearray(open(sys.argv[1], 'rb').read())
phoff, = struct.unpack_from('<I', b, 28)
phentsize, phnum = struct.unpack_from('<HH', b, 42)
for i in range(phnum):
    o = phoff + i * phentsize
    p_type, p_offset, p_vaddr = struct.unpack_from('<III', b, o)
    if p_type == 1 and p_offset == 0 and p_vaddr == 0x08048000:
        struct.pack_into('<II', b, o + 8, 0x7d3ff000, 0x7d3ff000)
        break
else:
    sys.exit('preloader layout not as expected')
open(sys.argv[2], 'wb').write(b)
PY
  chmod 755 "$root/usr/lib/wine/wine-preloader.qemu"
  ln -sfn wine-preloader.qemu "$root/usr/lib/wine/wine-preloader"

  # Two faults of QEMU's user mode that Wine trips over, mended in every 32-bit process
  # (see the source).
  gcc -m32 -O2 -fPIC -shared -nostdlib -fno-stack-protector -o "$root/usr/lib/i386-linux-gnu/qemufix.so" \
    "$WINE32_HERE/scripts/wine32/qemufix.c" "$root/lib/i386-linux-gnu/libc.so.6" \
    || { wine32_fail "qemufix.so could not be built"; return 1; }
  echo /usr/lib/i386-linux-gnu/qemufix.so >"$root/etc/ld.so.preload"

  # The guest's own loader must run under the emulator before anything else is tried.
  if ! QEMU_LD_PREFIX="$root" "$root/usr/lib/wine/wine" --version >"$base/loader.log" 2>&1; then
    cat "$base/loader.log" >&2
    wine32_fail "the 32-bit Wine loader does not start under qemu-i386-static"; return 1
  fi
}

wine32_use() {
  local root
  root=$(realpath -m "$1/i386root")   # the sysroot itself, in the cache
  export QEMU_LD_PREFIX="$root"
  WINE64="$root/usr/lib/wine/wine64"   # native; hands 32-bit programs over to WINE32
  WINE32="$root/usr/lib/wine/wine"     # i386, under QEMU
}

wine32_start() {
  wine32_use "$1"
  wine_start "$1" || return 1
  [ -d "$WINEPREFIX/drive_c/windows/syswow64" ] \
    || { wine32_fail "the prefix $WINEPREFIX has no 32-bit half (syswow64)"; return 1; }
}

wine32_check() {
  local out
  out=$("$WINE32" cmd /c echo wine32-ok 2>&1 | tr -d '\r')
  if ! grep -qx 'wine32-ok' <<<"$out"; then
    echo "$out" | tail -n 20 >&2
    wine32_fail "a 32-bit Windows program does not run in the WoW64 prefix"; return 1
  fi
}
