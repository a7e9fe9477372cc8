# Shared by wine-run and wine-session: the private prefix of one build tree.
# shellcheck shell=bash
export PATH="/usr/lib/wine:$PATH"

wine_env() { # BUILD_DIR
  export WINEPREFIX="$1/wineprefix"
  export WINEDEBUG="${WINEDEBUG:--all}"
  export LC_ALL=cs_CZ.UTF-8
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  export WINEARCH=win64
  if [ -f "$1/wine-session.env" ]; then
    # shellcheck disable=SC1091
    . "$1/wine-session.env"
  fi
}

# Creates the prefix once (under a lock, several tests may ask at once).
wine_prefix_ensure() { # BUILD_DIR
  local build="$1"
  [ -f "$build/wineprefix/.tg-ready" ] && return 0
  mkdir -p "$build"
  (
    flock 9
    [ -f "$build/wineprefix/.tg-ready" ] && exit 0
    rm -rf "$build/wineprefix"
    wine_env "$build"
    local d="${DISPLAY:-}"
    unset DISPLAY
    wine64 wineboot -i >/dev/null 2>&1
    wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wine64 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    wineserver -w
    [ -n "$d" ] && export DISPLAY="$d"
    touch "$build/wineprefix/.tg-ready"
  ) 9>"$build/.wineprefix.lock"
}

# The build tree that holds a given path (the directory with CMakeCache.txt).
build_dir_of() {
  local d
  d="$(cd "$(dirname "$1")" && pwd)"
  while [ "$d" != / ]; do
    [ -f "$d/CMakeCache.txt" ] && { echo "$d"; return 0; }
    d="$(dirname "$d")"
  done
  return 1
}
