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

# ---- COM slots: COM5..COM9 of a build tree's prefix, mapped to pseudo-terminals.
# A slot is held by an flock on BUILD/.com-slot-N.lock for as long as the
# shell that took it keeps the descriptor, so parallel test runs (wine-run's
# TG_WANT_COM, with-sim) never map the same port. Call these in the shell that
# runs the program, not in a command substitution (a subshell would drop the
# lock as it ends): redirect the output instead.
#
#   com_slot_acquire BUILD [COUNT] > FILE
#                               takes COUNT (default 1) free slots at once and
#                               prints their numbers, one a line; waits while
#                               all are taken (at most TG_COM_WAIT seconds,
#                               default 150), then returns 1
#   com_slot_link BUILD N PATH  maps COMn of the prefix to PATH (a pty)
#   com_slot_release BUILD N    removes the mapping and frees the slot
TG_COM_SLOTS="${TG_COM_SLOTS:-5 6 7 8 9}"

# One try: all COUNT slots or none (a run holding one slot while it waits for
# a second could block others that hold the rest).
com_slot_try() { # BUILD COUNT
  local build="$1" count="$2" n fd got=() guard
  exec {guard}>"$build/.com-slots.lock"
  flock "$guard"
  for n in $TG_COM_SLOTS; do
    [ "${#got[@]}" -lt "$count" ] || break
    exec {fd}>"$build/.com-slot-$n.lock"
    if flock -n "$fd"; then
      printf -v "TG_COM_SLOT_FD_$n" '%s' "$fd"
      got+=("$n")
    else
      exec {fd}>&-
    fi
  done
  if [ "${#got[@]}" -lt "$count" ]; then
    for n in "${got[@]}"; do com_slot_release "$build" "$n"; done
    exec {guard}>&-
    return 1
  fi
  exec {guard}>&-
  printf '%s\n' "${got[@]}"
}

com_slot_acquire() { # BUILD [COUNT]
  local build="$1" count="${2:-1}" waited=0
  mkdir -p "$build"
  until com_slot_try "$build" "$count"; do
    if [ "$waited" -ge "$((${TG_COM_WAIT:-150} * 5))" ]; then
      echo "no $count free COM slot(s) among $TG_COM_SLOTS" >&2
      return 1
    fi
    sleep 0.2
    waited=$((waited + 1))
  done
}

com_slot_link() { # BUILD N PATH
  local dev="$1/wineprefix/dosdevices"
  mkdir -p "$dev"
  ln -sfn "$3" "$dev/com$2"
}

com_slot_release() { # BUILD N
  local v="TG_COM_SLOT_FD_$2" fd
  rm -f "$1/wineprefix/dosdevices/com$2"
  fd="${!v:-}"
  if [ -n "$fd" ]; then
    exec {fd}>&-
    unset "$v"
  fi
}

# Waits until PATH exists (socat creates its links after it started).
wait_for_path() { # PATH [TENTHS]
  local i
  for ((i = 0; i < ${2:-100}; i++)); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
