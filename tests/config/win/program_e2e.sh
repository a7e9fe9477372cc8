#!/usr/bin/env bash
# program_e2e.sh BUILD TG500CFG_EXE DRIVER_EXE
# The whole configuration program under Wine, run by tools/with-sim (which
# gives TG_SIM_COM and TG_SIM_CONTROL_PORT): tg500cfg.exe opens a file named
# on its command line, writes it into the simulator (compared byte for byte),
# reads the simulator's changed record back and saves it over the file; then
# the signal display must follow the simulator's strength (read from the
# screen); a gateway falling silent mid-Write and mid-Read waits for Stop,
# garbled replies are repeated without changing a byte; closing during a Write
# ends the program at once, during a Read it asks the save question; each run
# must end with 0, leaving a 34-byte registry value. A second run names a port
# that is mapped to nothing:
# Write must say so in the program's own message and the program goes on.
set -euo pipefail
build="$1" exe="$2" driver="$3"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
. "$root/tests/support/program_e2e.sh"
e2e_setup "$build" tg500cfg

sim_record() { sim "config 0 1914" | sed 's/^config 0 //; s/ //g' | tr 'A-F' 'a-f'; }
file_hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }

# A file with every byte value in it.
python3 -c 'import sys; open(sys.argv[1], "wb").write(bytes(i * 7 % 256 for i in range(1914)))' \
  "$work/gate.TG"
sim "faults off" >/dev/null
sim "config-reset" >/dev/null

# The driver's pipes as our own descriptors: bash unsets DRV when it reaps the
# ended driver, which may be before its last lines are read.
drv_out="" drv_in=""
start_driver() { # PORT
  [ -z "$drv_out" ] || exec {drv_out}<&- {drv_in}>&-
  coproc DRV { "$root/tools/wine-run" "$driver" "$(winpath "$exe")" "$1" \
    "$(winpath "$work/gate.TG")" 2>&1; }
  drv_pid=$DRV_PID
  exec {drv_out}<&"${DRV[0]}" {drv_in}>&"${DRV[1]}"
}
reply() { local r; read -r -t 120 r <&"$drv_out" || fail "driver gave no answer"; printf '%s' "${r%$'\r'}"; }
ask() { echo "$1" >&"$drv_in"; reply; }
close_driver() {
  echo close >&"$drv_in"
  [ "$(reply)" = "exit 0" ] || fail "closing the frame"
  [ "$(reply)" = "registry 34" ] || fail "the registry value is not 34 bytes"
  wait "$drv_pid" || fail "driver failed"
  drv_pid=""
}

start_driver "$TG_SIM_COM"

title="$(reply)"
[ "$title" = "title gate TG 500 - Konfigurace" ] || fail "start: $title"

[ "$(ask 'command 51686')" = ok ] || fail "Write"
[ "$(ask idle)" = idle ] || fail "Write did not end"
got="$(sim_record)"; want="$(file_hex "$work/gate.TG")"
[ "$got" = "$want" ] || fail "the simulator does not hold the file's bytes: ${got:0:40}... ${#got} against ${want:0:40}... ${#want}"
echo "Write: the simulator holds the file byte for byte"

sim "config-set 184 2A" >/dev/null
sim "ident 80 1 9 TG 500 e2e" >/dev/null
[ "$(ask 'command 51687')" = ok ] || fail "Read"
[ "$(ask idle)" = idle ] || fail "Read did not end"
[ "$(ask 'command 51684')" = ok ] || fail "Save"
[ "$(file_hex "$work/gate.TG")" = "$(sim_record)" ] || fail "the saved file is not the simulator's record"
[ "$(od -An -j184 -N1 -tu1 "$work/gate.TG" | tr -d ' ')" = 42 ] || fail "byte 184 was not read"
echo "Read and Save: the file holds the simulator's record"

# The bars light at 8, 14, 20, 26, 32 and 38.
sim "signal 30" >/dev/null
[ "$(ask 'command 51695')" = ok ] || fail "signal display on"
for case in "30 4" "7 0" "38 6" "8 1"; do
  set -- $case
  sim "signal $1" >/dev/null
  got="$(ask "bars $2")"
  [ "$got" = "bars $2" ] || fail "signal $1 should light $2 bars: $got (lit, shown)"
done
[ "$(ask 'command 51695')" = ok ] || fail "signal display off"
[ "$(ask idle)" = idle ] || fail "signal display did not end"
echo "Signal: the bars follow the simulator's strength"

# The gateway falls silent in the middle: the transfer waits until Stop, and
# goes on working once the gateway answers again.
for cmd in 51686 51687; do
  sim "delay 100" >/dev/null
  [ "$(ask "post $cmd")" = ok ] || fail "transfer $cmd"
  [ "$(ask busy)" = busy ] || fail "transfer $cmd did not start"
  sim "drop-reply 1" >/dev/null
  sleep 2.5
  [ "$(ask state)" = busy ] || fail "transfer $cmd ended on a silent gateway"
  [ "$(ask 'command 51692')" = ok ] || fail "Stop"
  [ "$(ask state)" = idle ] || fail "Stop did not end transfer $cmd"
  sim "faults off" >/dev/null
  sim "delay 0" >/dev/null
done
[ "$(ask 'command 51684')" = ok ] || fail "Save after a stopped Read"
[ "$(file_hex "$work/gate.TG")" = "$(sim_record)" ] || fail "a stopped Read changed the record"
# Garbled replies cost repeats, never bytes.
sim "config-reset" >/dev/null
sim "garble sum 0.3" >/dev/null
[ "$(ask 'command 51687')" = ok ] || fail "Read with garbled replies"
[ "$(ask idle)" = idle ] || fail "Read with garbled replies did not end"
sim "garble end 0.3" >/dev/null
python3 -c 'import sys; open(sys.argv[1], "wb").write(bytes(i * 11 % 256 for i in range(1914)))' \
  "$work/other.TG"
sim "config-set 0 $(file_hex "$work/other.TG")" >/dev/null
[ "$(ask 'command 51686')" = ok ] || fail "Write with garbled replies"
[ "$(ask idle)" = idle ] || fail "Write with garbled replies did not end"
sim "faults off" >/dev/null
[ "$(ask 'command 51684')" = ok ] || fail "Save after garbled transfers"
[ "$(file_hex "$work/gate.TG")" = "$(sim_record)" ] || fail "garbled replies changed the bytes"
echo "Faults: a silent gateway waits for Stop; garbled replies are repeated"

# Closing while a Write runs: the program ends at once and cleanly.
sim "delay 300" >/dev/null
[ "$(ask 'post 51686')" = ok ] || fail "Write before closing"
[ "$(ask busy)" = busy ] || fail "Write before closing is not running"
close_driver
sim "delay 0" >/dev/null
echo "Close: a running Write ends with the program"

# Closing while a Read runs: the read marks the document modified, so the
# save question comes; No leaves the file as it was.
before="$(file_hex "$work/gate.TG")"
start_driver "$TG_SIM_COM"
[ "$(reply)" = "title gate TG 500 - Konfigurace" ] || fail "third start"
sim "delay 300" >/dev/null
[ "$(ask 'post 51687')" = ok ] || fail "Read before closing"
[ "$(ask busy)" = busy ] || fail "Read before closing is not running"
[ "$(ask ask-close)" = ok ] || fail "closing during Read"
got="$(ask 'message 7')"
[ "$got" = "message Konfigurace byla změněna, chcete konfiguraci uložit ?" ] || fail "closing during Read: $got"
[ "$(ask wait)" = "exit 0" ] || fail "closing during Read"
[ "$(reply)" = "registry 34" ] || fail "the registry value is not 34 bytes"
wait "$drv_pid" || fail "driver failed"
drv_pid=""
sim "delay 0" >/dev/null
[ "$(file_hex "$work/gate.TG")" = "$before" ] || fail "No to the save question changed the file"
echo "Close: a running Read asks the save question"

# No COM port has this name in the prefix.
start_driver COM40
title="$(reply)"
[ "$title" = "title gate TG 500 - Konfigurace" ] || fail "start on COM40: $title"
[ "$(ask 'post 51686')" = ok ] || fail "Write on COM40"
# The message names the port and the system's reason on its last line.
port_message() { # WHAT
  local got why
  got="$(ask message)"
  [ "$got" = "message Komunikační port nelze otevřít" ] || fail "$1: $got"
  [ -z "$(reply)" ] || fail "$1: no empty line before the port"
  why="$(reply)"
  [ "${why%%: *}" = COM40 ] && [ -n "${why#COM40: }" ] || fail "$1 names no port and reason: $why"
}
port_message "unopenable port"
[ "$(ask idle)" = idle ] || fail "Write on COM40 did not end"
[ "$(ask 'post 51695')" = ok ] || fail "signal display on COM40"
port_message "signal on unopenable port"
[ "$(ask idle)" = idle ] || fail "signal display on COM40 did not end"
echo "Port: a port that cannot be opened is reported"
close_driver
echo "PASS"
