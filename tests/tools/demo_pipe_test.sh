#!/usr/bin/env bash
# demo_pipe_test.sh SOURCE_DIR NATIVE_BIN [WINDOWS_BIN]
# The demo piped through tee and stopped with Ctrl-C, as a terminal does it:
# SIGINT to the whole foreground process group, tee included. The demo must
# still stop every program it started: nothing of its session is left, and
# with WINDOWS_BIN (the demo's --windows --quick form) neither the Wine
# processes of its prefix nor its Xvfb, which run in sessions of their own.
set -u
root="${1:?SOURCE_DIR}"
native="${2:?NATIVE_BIN}"
windows="${3:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkfifo "$work/input"
log="$work/demo.log"
export TG_NATIVE_BIN="$native"
args=()
if [ -n "$windows" ]; then
  export TG_WINDOWS_BIN="$windows"
  args=(--windows --quick)
  unset DISPLAY # an Xvfb of the demo's own
fi
prefix="${windows:+$windows/demo-wine}"

# Processes of the demo's Wine prefix and its Xvfb (the pid the session file names).
wine_left() {
  [ -n "$prefix" ] || return 0
  local p
  for p in /proc/[0-9]*; do
    { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$prefix/wineprefix" &&
      echo "${p#/proc/} $({ tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null)"
  done
  [ -n "${xvfb:-}" ] && kill -0 "$xvfb" 2>/dev/null && echo "$xvfb Xvfb"
  return 0
}

# A session of its own: the process group a terminal would signal, and a way
# to find whatever outlives the demo. The prompt's input stays open (the fifo,
# held by sleep), so only the signal ends the demo. A background job of this
# script starts with SIGINT ignored, which a terminal's foreground job does
# not, and Python ignores SIGPIPE: the wrapper puts both defaults back.
(sleep 300 >"$work/input") &
keeper=$!
python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
os.setsid()
os.execvp(sys.argv[1], sys.argv[1:])' \
  bash -c 'exec "$0"/tools/demo "${@:3}" <"$1" 2>&1 | tee "$2" >/dev/null' \
  "$root" "$work/input" "$log" "${args[@]}" &
leader=$!

up=0
for _ in $(seq 1800); do
  grep -q 'Ctrl-C stops everything' "$log" 2>/dev/null && { up=1; break; }
  kill -0 "$leader" 2>/dev/null || break
  sleep 0.1
done
session="$(ps -o sid= -p "$leader" 2>/dev/null | tr -d ' ')"
xvfb=""
[ -n "$prefix" ] && xvfb="$(sed -n 's/^TG_XVFB_PID=//p' "$prefix/wine-session.env" 2>/dev/null)"
if [ "$up" != 1 ] || [ -z "$session" ]; then
  echo "FAIL: the demo did not come up"
  cat "$log"
  kill "$keeper" 2>/dev/null
  [ -n "$session" ] && kill -INT -- "-$leader" 2>/dev/null
  exit 1
fi
# As a terminal does: the whole group at once. tee, the quicker to go, is
# gone before the demo writes its last lines; signalling it first makes that
# order certain.
pkill -INT -x -s "$session" tee
sleep 0.3
kill -INT -- "-$leader"
left=""
for _ in $(seq 300); do
  left="$(pgrep -s "$session" -a 2>/dev/null || true)$(wine_left)"
  [ -z "$left" ] && break
  sleep 0.1
done
kill "$keeper" 2>/dev/null
if [ -n "$left" ]; then
  echo "FAIL: left running after Ctrl-C under a pipe:"
  echo "$left"
  pkill -KILL -s "$session" 2>/dev/null
  [ -n "$prefix" ] && WINEPREFIX="$prefix/wineprefix" wineserver -k 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  cat "$log"
  exit 1
fi
echo "ok: everything stopped"
