#!/usr/bin/env bash
# program_e2e.sh direct|network BUILD TGSMS_EXE DRIVER_EXE [NATIVE_BIN]
# The whole SMS administrator under Wine, run by tools/with-sim (which gives
# TG_SIM_COM, TG_SIM_PTY and TG_SIM_CONTROL_PORT): tgsms.exe with one message
# queued from an earlier run, straight on the simulator's COM port (direct)
# or through the native centre daemon on the simulator's pty (network). The
# message reaches the gateway and ends as sent; an SMS the gateway receives is
# stored as new; the native tgsms may read the store meanwhile but not change
# it; closing the window ends the program with 0 and writes its 112-byte
# settings.
set -euo pipefail
mode="$1" build="$2" exe="$3" driver="$4" native="${5:-}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
: "${TG_SIM_COM:?run under tools/with-sim}" "${TG_SIM_CONTROL_PORT:?}" "${TG_SIM_PTY:?}"

. "$root/tests/support/program_e2e.sh"
e2e_setup "$build" tgsms
prog_pid="" centre_pid=""
e2e_also_end=(centre_pid prog_pid)

# Network: the native centre on the simulator's pty, on a loopback port that
# was free a moment ago (the log line names the port it listens on).
centre_port=5010 link=1
if [ "$mode" = network ]; then
  daemon="$native/centre/tgserver/tgserver"
  [ -x "$daemon" ] || fail "$daemon not built (build the native tree)"
  mkdir -p "$work/centre"
  free_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  "$daemon" --settings "$work/centre/tgserver.cfg" --write-settings --tcp-port "$free_port" \
    --com-port "$TG_SIM_PTY" --reader 127.0.0.1 >/dev/null
  (cd "$work/centre" && exec "$daemon" --settings "$work/centre/tgserver.cfg") >"$work/centre.log" 2>&1 &
  centre_pid=$!
  centre_port=""
  for _ in $(seq 200); do
    centre_port="$(sed -n 's/.*Server spuštěn na portu \([0-9]*\).*/\1/p' "$work/centre.log" | head -n1)"
    [ -n "$centre_port" ] && [ "$centre_port" != 0 ] && break
    sleep 0.1
  done
  [ -n "$centre_port" ] && [ "$centre_port" != 0 ] || fail "the centre did not start: $(cat "$work/centre.log")"
  link=2
fi

cp "$exe" "$work/tgsms.exe"
python3 - "$work" "$TG_SIM_COM" "$link" "$centre_port" <<'PY'
import os, struct, sys
folder, com, link, port = sys.argv[1], sys.argv[2].encode(), int(sys.argv[3]), int(sys.argv[4])
settings = struct.pack("<BB10s64sIiiiiiiii", 0, link, com, b"127.0.0.1", port,
                       40, 40, 500, 300, 5, 120, 160, 100)
open(os.path.join(folder, "tgsms.cfg"), "wb").write(settings)
n, x = b"604111222\0", "Dobrý den".encode("cp1250") + b"\0"
header = struct.pack("<B6sIII", 0, bytes([0x42, 0x10, 0x50, 0x90, 0x70, 0x30]), 0, len(n), len(x))
open(os.path.join(folder, "TXHDR.SMS"), "wb").write(header)
open(os.path.join(folder, "TXTXT.SMS"), "wb").write(n + x)
PY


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
# The store is tgsms.exe's while it runs: the native tgsms reads it but may
# not change it (the lock under Wine is one the native side sees).
tgsms="$native/smsadmin/tgsms/tgsms"
[ -x "$tgsms" ] || fail "$tgsms not built (build the native tree)"
(cd "$work" && "$tgsms" list sent) | grep -qF "604111222" || fail "tgsms cannot list the held store"
code=0
err="$(cd "$work" && "$tgsms" queue 111 x 2>&1 >/dev/null)" || code=$?
[ "$code" = 1 ] || fail "tgsms queue on the held store ended with $code"
case "$err" in *"is in use by another program"*) ;; *) fail "tgsms queue on the held store: $err" ;; esac

if [ "$mode" = network ]; then
  # The delete follows the store on the worker's next pass: a close before it
  # would rightly leave the SMS at the centre, to be read again.
  for _ in $(seq 120); do
    [ "$(stat -c %s "$work/centre/TGCENTR.SMS")" = 0 ] && break
    sleep 0.25
  done
fi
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
[ "$(od -An -tu1 -j1 -N1 "$work/tgsms.cfg" | tr -d ' ')" = "$link" ] || fail "the link mode was not kept"
if [ "$mode" = network ]; then
  # What the administrator stored it deleted at the centre.
  [ "$(stat -c %s "$work/centre/TGCENTR.SMS")" = 0 ] || fail "the centre's archive still holds the SMS"
fi
echo "PASS"
