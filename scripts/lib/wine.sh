# Sourced by the scripts that run Windows programs: one Xvfb, one prefix and one persistent
# wineserver for the whole run. wine_start sets it up, wine_stop (from a trap) ends it.

WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
XVFB_PID=""

# wine_start ROOT [DPI]: ROOT holds the prefix and the scratch home. DPI (default 96) is the
# prefix's screen resolution, set once when the prefix is made (HKCU\Control Panel\Desktop
# LogPixels); the virtual display grows with it, so that the dialogs fit on it at that scale.
wine_start() {
  local root dpi=${2:-96}
  root=$(realpath -m "$1")
  export WINEPREFIX="$root/wineprefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono/Gecko installers at boot
  mkdir -p "$root/home"

  # A display first: a Wine command that runs without one breaks the next dialog. With
  # WINE_USE_DISPLAY set, the caller's own display is used instead of a virtual one.
  if [ -n "${WINE_USE_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; then
    wine_prefix_up "$root" "$dpi"
    return
  fi
  local dfile="$root/xvfb.display"
  rm -f "$dfile"
  # Large enough for the installer dialog whole at 200 % (192 DPI), and growing with the DPI
  # beyond, so that screenshots and clicks at a high DPI find every control on the screen.
  local width=$((1024 * dpi / 96)) height=$((768 * dpi / 96))
  if [ "$width" -lt 1600 ]; then width=1600; height=1200; fi
  Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp 3>"$dfile" >/dev/null 2>&1 &
  XVFB_PID=$!
  local i
  for i in $(seq 1 100); do [ -s "$dfile" ] && break; sleep 0.1; done
  [ -s "$dfile" ] || { echo "wine: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n 1 "$dfile")"
  wine_prefix_up "$root" "$dpi"
}

# Makes the prefix when it is new, then starts the persistent server and Wine's services.
wine_prefix_up() {
  local root=$1 dpi=${2:-96}
  # Only our prefix's server: another prefix may be in use on this machine.
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true

  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: creating prefix $WINEPREFIX"
    HOME="$root/home" "$WINE64" wineboot -i >/dev/null 2>&1 || true
    "$WINESERVER" -w
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
    # Without a window manager every closing window would cost two seconds.
    "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    # Read when the server starts, which is after this one has gone.
    if [ "$dpi" != 96 ]; then
      "$WINE64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    fi
    "$WINESERVER" -w
  fi

  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  # Services detached, so that nothing inherits a caller's output pipe.
  "$WINE64" wineboot </dev/null >/dev/null 2>&1
}

wine_stop() {
  if [ -n "${WINEPREFIX:-}" ]; then
    "$WINESERVER" -k >/dev/null 2>&1 || true
  fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" >/dev/null 2>&1 || true
    XVFB_PID=""
  fi
}

# The Windows path of a file on this machine (drive Z: is the root folder).
winepath_of() {
  local path
  path=$(realpath -m "$1")
  printf 'Z:%s' "${path//\//\\}"
}

# Imports registry lines into one view (32 or 64): wine_reg_import VIEW LINE...
# Lines are those of a .reg file after its header, e.g. '[HKEY_LOCAL_MACHINE\SOFTWARE\X]' and
# '"Name"="C:\\Folder\\"' (backslashes doubled inside values).
wine_reg_import() {
  local view=$1; shift
  local file
  file=$(mktemp --suffix=.reg)
  printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' "$@" >"$file"
  "$WINE64" reg import "$(winepath_of "$file")" /reg:"$view" >/dev/null 2>&1
  local status=$?
  rm -f "$file"
  return $status
}
