#!/usr/bin/env bash
# program_e2e.sh BUILD TGSMS_EXE DRIVER_EXE
# The whole SMS administrator under Wine, run by tools/with-sim (which gives
# TG_SIM_COM and TG_SIM_CONTROL_PORT): tgsms.exe straight on the simulator's
# COM port with one message queued from an earlier run. The message reaches
# the gateway and ends as sent; an SMS the gateway receives is stored as new;
# closing the window ends the program with 0 and writes its 112-byte settings.
set -euo pipefail
build="$1" exe="$2" driver="$3"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
: "${TG_SIM_COM:?run under tools/with-sim}" "${TG_SIM_CONTROL_PORT:?}"

work="$(mktemp -d "$build/e2e-tgsms.XXXXXX")"
prog_pid=""
cleanup() {
  exec 4>&- 2>/dev/null || true
  if [ -n "$prog_pid" ] && kill -0 "$prog_pid" 2>/dev/null; then
    kill -TERM "$prog_pid" 2>/dev/null || true
    wait "$prog_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

cp "$exe" "$work/tgsms.exe"
python3 - "$work" "$TG_SIM_COM" <<'PY'
import os, struct, sys
folder, com = sys.argv[1], sys.argv[2].encode()
settings = struct.pack("<BB10s64sIiiiiiiii", 0, 1, com, b"127.0.0.1", 5010,
                       40, 40, 500, 300, 5, 120, 160, 100)
open(os.path.join(folder, "tgsms.cfg"), "wb").write(settings)
n, x = b"604111222\0", "Dobrý den".encode("cp1250") + b"\0"
header = struct.pack("<B6sIII", 0, bytes([0x42, 0x10, 0x50, 0x90, 0x70, 0x30]), 0, len(n), len(x))
open(os.path.join(folder, "TXHDR.SMS"), "wb").write(header)
open(os.path.join(folder, "TXTXT.SMS"), "wb").write(n + x)
PY

exec 4<>"/dev/tcp/127.0.0.1/$TG_SIM_CONTROL_PORT"
sim() { # COMMAND: prints the answer lines, fails on error
  local line
  printf '%s\n' "$1" >&4
  while IFS= read -r -t 30 line <&4; do
    line="${line%$'\r'}"
    [ "$line" = ok ] && return 0
    [ "${line#error}" != "$line" ] && fail "simulator: $1: $line"
    printf '%s\n' "$line"
  done
  fail "simulator: no answer to $1"
}

(cd "$work" && exec "$root/tools/wine-run" "$work/tgsms.exe") &
prog_pid=$!
"$root/tools/wine-run" "$driver" wait | grep -q ready || fail "no tgsms.exe window"

for _ in $(seq 240); do
  sim taken | grep -qF "604111222 Dobrý den" && break
  sleep 0.25
done
sim taken | grep -qF "604111222 Dobrý den" || fail "the gateway did not take the queued SMS"

sim "sms --time 240105090703 +420777000111 Příliš žluťoučký kůň" >/dev/null
for _ in $(seq 240); do
  [ "$(stat -c %s "$work/RXHDR.SMS" 2>/dev/null || echo 0)" = 19 ] && break
  sleep 0.25
done
[ "$(stat -c %s "$work/RXHDR.SMS")" = 19 ] || fail "the received SMS was not stored"

# The sent record gets its final status once the gateway reported it.
status=""
for _ in $(seq 120); do
  status="$(od -An -tu1 -N1 "$work/TXHDR.SMS" | tr -d ' ')"
  [ "$status" = 2 ] && break
  sleep 0.25
done
[ "$status" = 2 ] || fail "the sent record has status '$status', not 2 (sent)"

"$root/tools/wine-run" "$driver" close | grep -q closed || fail "the window did not close"
code=0
wait "$prog_pid" || code=$?
prog_pid=""
[ "$code" = 0 ] || fail "tgsms.exe ended with $code"

[ "$(od -An -tu1 -N1 "$work/RXHDR.SMS" | tr -d ' ')" = 4 ] || fail "the received SMS is not new"
python3 - "$work/RXTXT.SMS" <<'PY' || fail "the received SMS was stored wrong"
import sys
data = open(sys.argv[1], "rb").read()
assert data == "+420777000111\0Příliš žluťoučký kůň\0".encode("cp1250"), data
PY
[ "$(stat -c %s "$work/tgsms.cfg")" = 112 ] || fail "the settings file is not 112 bytes"
[ "$(od -An -tu1 -j1 -N1 "$work/tgsms.cfg" | tr -d ' ')" = 1 ] || fail "the direct link was not kept"
echo "PASS"
