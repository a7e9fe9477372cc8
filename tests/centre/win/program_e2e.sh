#!/usr/bin/env bash
# program_e2e.sh BUILD NATIVE_BIN TGSERVER_EXE DRIVER_EXE
# The whole SMS centre under Wine, run by tools/with-sim (which gives
# TG_SIM_COM and TG_SIM_CONTROL_PORT): tgserver.exe on the simulator's COM
# port, its window read by the driver, the native tgclient over loopback TCP.
# An SMS goes out, one comes in to the archive and is read and deleted; then
# the window is closed and the program must end with 0, leaving its settings
# file as it was and a whole archive.
set -euo pipefail
build="$1" native="$2" exe="$3" driver="$4"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
client="$native/centre/tgclient/tgclient"
[ -x "$client" ] || { echo "FAIL: $client not built (build the native tree)"; exit 1; }
. "$root/tests/support/program_e2e.sh"
e2e_setup "$build" tgserver

# The program beside its own settings file: port 0 (the system picks one),
# the simulator's COM port, the permitted reader 127.0.0.1.
cp "$exe" "$work/tgserver.exe"
python3 - "$work/tgserver.cfg" "$TG_SIM_COM" <<'PY'
import struct, sys
com = sys.argv[2].encode()
record = struct.pack("<BI", 0, 0) + com.ljust(32, b"\0") + b"127.0.0.1".ljust(64, b"\0")
assert len(record) == 101
open(sys.argv[1], "wb").write(record)
PY
cp "$work/tgserver.cfg" "$work/settings.before"

sim "status 1 1 3" >/dev/null

coproc DRV { "$root/tools/wine-run" "$driver" "$(winpath "$work")" 2>&1; }
drv_pid=$DRV_PID
# Our own copies: bash unsets DRV when it reaps the ended driver, which may be
# before its last line is read.
exec {drv_out}<&"${DRV[0]}" {drv_in}>&"${DRV[1]}"
read -r -t 90 first <&"$drv_out" || fail "driver gave no port"
first="${first%$'\r'}"
[ "${first%% *}" = port ] || fail "driver: $first"
port="${first#port }"
echo "tgserver.exe listens on $port"

tg() { "$client" --port "$port" "$@"; }

tg send +420601234567 "Dobrý den, čau" || fail "send: exit $?"
sim taken | grep -qF "+420601234567 Dobrý den, čau" || fail "the gateway did not take the SMS"

sim "sms --time 240105090703 +420777000111 Příliš žluťoučký kůň" >/dev/null
count=""
for _ in $(seq 120); do
  count="$(tg count)" || true
  [ "$count" = 1 ] && break
  sleep 0.25
done
[ "$count" = 1 ] || fail "the received SMS did not reach the archive (count '$count')"
[ "$(tg read)" = $'05-01-24 09:07:03\t+420777000111\tPříliš žluťoučký kůň\tunread' ] || fail "read: $(tg read)"
tg delete || fail "delete: exit $?"
[ "$(tg count)" = 0 ] || fail "count after delete"

echo log >&"$drv_in"
log=""
while IFS= read -r -t 30 line <&"$drv_out"; do
  line="${line%$'\r'}"
  [ "$line" = end ] && break
  log+="$line"$'\n'
done
printf '%s' "$log"
grep -q "^Klient připojen : 127.0.0.1, [0-9]" <<<"$log" || fail "no client line in the log"
grep -q "^Klient odpojen$" <<<"$log" || fail "no disconnect line in the log"

echo close >&"$drv_in"
read -r -t 90 last <&"$drv_out" || fail "driver gave no exit"
last="${last%$'\r'}"
[ "$last" = "exit 0" ] || fail "closing the window: $last"
wait "$drv_pid" || fail "driver failed"
drv_pid=""

# Shut down in order (the program ended with 0): the files are whole. (No
# probe of the old port: by now the system may have given it to another test.)
cmp -s "$work/tgserver.cfg" "$work/settings.before" || fail "unchanged settings were rewritten"
size="$(stat -c %s "$work/TGCENTR.SMS")"
[ $((size % 192)) = 0 ] || fail "archive of $size bytes is not whole records"
echo "PASS"
