#!/usr/bin/env bash
# installer_e2e.sh BUILD SETUP OLD_SETUP VERSION CHECK PROGRAMS HELP
# The setup program under Wine, in a prefix, display and home folder of the
# test's own (the tree's shared prefix stays as it was; Wine links Documents
# to $HOME, so the data folder lies in the test's folder too):
#  1. a silent install into the fresh prefix puts every file, shortcut and
#     registry entry where it belongs;
#  2. each program started from its shortcut shows its main window and keeps
#     its data in the shortcut's working folder, its settings beside itself;
#  3. a .TG file opened by the shell opens in the installed tg500cfg.exe;
#  4. the installer will not run while a program of the suite runs;
#  5. a silent uninstall removes the programs and the entries and keeps the
#     data, the settings and the configuration files;
#  6. an older version installed into another folder, then this one through
#     the wizard's pages (screenshots installer-N) goes into the same folder
#     and keeps data and settings; the uninstaller's pages (uninstaller-N).
# CHECK is installer_check.exe, PROGRAMS the folder of the programs the
# installer carries, HELP tgsms.exe's help page.
set -euo pipefail
build="$1" setup="$2" old_setup="$3" version="$4" check="$5" programs="$6" help="$7"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

fail() { echo "FAIL: $*"; exit 1; }
winpath() { printf 'Z:%s' "${1//\//\\}"; }

work="$(mktemp -d "$build/installer-e2e.XXXXXX")"
mkdir "$work/home"
export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME TG_DISPLAY
export TG_WINE_BUILD="$work"
socat_pid=""
cleanup() {
  "$root/tools/wine-session" stop "$work" >/dev/null 2>&1 || true
  if [ -n "$socat_pid" ]; then
    kill "$socat_pid" 2>/dev/null || true
    wait "$socat_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

started=$SECONDS
"$root/tools/wine-session" start "$work"
echo "prefix and session ready after $((SECONDS - started)) s"

run() { "$root/tools/wine-run" "$@"; }
chk() { run "$check" "$@"; }
# Answers go through a file, not a pipe: a program the helper starts may
# hold on to a pipe it inherited for as long as it runs.
expect() { # WHAT EXPECTED COMMAND...: the command's output must be EXPECTED
  local what="$1" want="$2" got code=0
  shift 2
  "$@" >"$work/answer" 2>"$work/stderr" || code=$?
  # Under a loaded Wine a helper process now and then dies at start-up,
  # before it prints anything: that one start is made again, once.
  if [ "$code" != 0 ] && [ ! -s "$work/answer" ] && [ ! -s "$work/stderr" ]; then
    echo "note: $what: the helper ended with $code before any output; started again"
    code=0
    "$@" >"$work/answer" 2>"$work/stderr" || code=$?
  fi
  got="$(cat "$work/answer")"
  [ "$code" = 0 ] || fail "$what: $got $(cat "$work/stderr") (exit $code)"
  [ "$got" = "$want" ] || fail "$what: '$got', not '$want'"
}
# A registry value as installer_check prints it.
expect_value() { expect "$1 $2" "$3" chk value "$1" "$2"; }
sums() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum); }

prefix="$work/wineprefix"
# The prefix's user: the one folder of users/ beside Public.
user=""
for d in "$prefix/drive_c/users"/*/; do
  d="${d%/}"
  [ "${d##*/}" = Public ] || { user="${d##*/}"; break; }
done
[ -n "$user" ] || fail "no user folder in the prefix"
profile="$prefix/drive_c/users/$user"
profile_win="C:\\users\\$user"
inst="$profile/AppData/Local/Programs/TG500"
inst_win="$profile_win\\AppData\\Local\\Programs\\TG500"
data="$profile/Documents/TG500"
data_win="$profile_win\\Documents\\TG500"
menu="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/TG 500"
menu_win="$profile_win\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\TG 500"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TG500'
classes='HKCU\Software\Classes'
cfg_key='HKLM\SOFTWARE\TG500\TgCfg\1.00'
programs_list=(tgserver.exe tgsms.exe tg500cfg.exe)
# Shortcut, program, main window class, window title.
links=("TG 500 Centrum|tgserver.exe|TGCENTRUM_WINDOW|TG 500 - Centrum"
  "SMS Administrátor pro TG 500|tgsms.exe|TGSMS_WND|SMS Administrátor pro TG 500"
  "TG 500 Konfigurace|tg500cfg.exe|TGCFG_WINDOW|Bezejména TG 500 - Konfigurace")

# The files, shortcuts and entries of an install in folder $1 (Linux) / $2
# (Windows) of version $3.
check_install() {
  local dir="$1" dir_win="$2" ver="$3" f entry name exe
  for f in "${programs_list[@]}"; do
    cmp -s "$dir/$f" "$programs/$f" || fail "$dir/$f is not the program built"
  done
  cmp -s "$dir/tgsms.html" "$help" || fail "$dir/tgsms.html is not the help page"
  [ -f "$dir/uninstall.exe" ] || fail "no uninstaller in $dir"
  [ -d "$data" ] || fail "no data folder"

  expect_value "$uninstall_key" DisplayName "text TG 500"
  expect_value "$uninstall_key" DisplayVersion "text $ver"
  expect_value "$uninstall_key" InstallLocation "text $dir_win"
  expect_value "$uninstall_key" UninstallString "text \"$dir_win\\uninstall.exe\""
  expect_value "$uninstall_key" QuietUninstallString "text \"$dir_win\\uninstall.exe\" /S"
  expect_value "$uninstall_key" DisplayIcon "text $dir_win\\tg500cfg.exe,0"
  expect_value "$uninstall_key" NoModify "dword 1"
  expect_value "$uninstall_key" NoRepair "dword 1"
  local size kb
  size="$(chk value "$uninstall_key" EstimatedSize)"
  kb=$(($(cat "$dir"/*.exe | wc -c) / 1024))
  [ "${size#dword }" -ge $((kb - 4)) ] && [ "${size#dword }" -le $((kb + 4)) ] ||
    fail "EstimatedSize $size, the programs take $kb KiB"
  expect "the uninstall entry's icon" "icon ok" chk icon "$dir_win\\tg500cfg.exe,0"

  expect_value "$classes\\.TG" @ "text TG500.Configuration"
  expect_value "$classes\\.TG\\OpenWithProgids" TG500.Configuration "text "
  expect_value "$classes\\TG500.Configuration" @ "text Konfigurace TG 500"
  expect_value "$classes\\TG500.Configuration\\DefaultIcon" @ "text $dir_win\\tg500cfg.exe,0"
  expect_value "$classes\\TG500.Configuration\\shell\\open\\command" @ \
    "text \"$dir_win\\tg500cfg.exe\" \"%1\""

  for entry in "${links[@]}"; do
    IFS='|' read -r name exe _ _ <<<"$entry"
    [ -f "$menu/$name.lnk" ] || fail "no shortcut $name"
    expect "shortcut $name" "target $dir_win\\$exe
dir $data_win
args 
icon $dir_win\\$exe,0" chk link "$menu_win\\$name.lnk"
    expect "the icon of $name" "icon ok" chk icon "$dir_win\\$exe,0"
  done
}

# What an uninstall leaves: the folder $1 with the settings files alone, no
# shortcut, no entry; the data and settings as summed in $work/*.sums.
check_uninstalled() {
  local dir="$1" k
  [ -d "$dir" ] || fail "the uninstaller removed $dir with the settings files in it"
  [ "$(cd "$dir" && ls | sort | paste -sd' ')" = "tgserver.cfg tgsms.cfg" ] ||
    fail "left in $dir: $(ls "$dir")"
  [ ! -e "$menu" ] || fail "the Start menu folder is still there: $(ls "$menu")"
  for k in "$uninstall_key" "$classes\\TG500.Configuration" "$classes\\.TG"; do
    expect "$k after uninstall" absent chk key "$k"
  done
  [ "$(sums "$data")" = "$(cat "$work/data.sums")" ] || fail "the data folder changed"
  [ "$(sums "$dir")" = "$(cat "$work/settings.sums")" ] || fail "the settings files changed"
  [ "$(chk value "$cfg_key" CfgData)" = "type 3" ] || fail "tg500cfg.exe's settings are gone"
}

# The uninstaller runs on as a copy of itself: done when its entry is gone
# (its last step).
wait_uninstalled() {
  for _ in $(seq 100); do
    [ "$(chk key "$uninstall_key")" = absent ] && return 0
    sleep 0.3
  done
  fail "the uninstaller did not finish"
}

# ---- 1. Silent install into the fresh prefix.
run "$setup" /S || fail "silent install ended with $?"
check_install "$inst" "$inst_win" "$version"
echo "install: programs, help page, shortcuts, association and uninstall entry in place"

# ---- 2. The programs from their shortcuts. The centre on a COM port of the
# prefix (a pty with nobody on the far end) and TCP port 0 (the system picks
# one): its settings file beside it, as the user would set them.
. "$root/tools/wine-common.sh"
com_slot_acquire "$work" 1 >"$work/slot"
slot="$(cat "$work/slot")"
socat pty,raw,echo=0,link="$work/pty-a" pty,raw,echo=0,link="$work/pty-b" 2>"$work/socat.log" &
socat_pid=$!
wait_for_path "$work/pty-a" || fail "socat made no pty pair: $(cat "$work/socat.log")"
com_slot_link "$work" "$slot" "$(readlink -f "$work/pty-a")"
python3 - "$inst/tgserver.cfg" "COM$slot" <<'PY'
import struct, sys
record = struct.pack("<BI", 0, 0) + sys.argv[2].encode().ljust(32, b"\0") + b"127.0.0.1".ljust(64, b"\0")
open(sys.argv[1], "wb").write(record)
PY
# A message queued in the administrator's store before its first start.
mkdir -p "$data"
python3 - "$data" <<'PY'
import os, struct, sys
n, x = b"604111222\0", "Dobrý den".encode("cp1250") + b"\0"
header = struct.pack("<B6sIII", 0, bytes([0x42, 0x10, 0x50, 0x90, 0x70, 0x30]), 0, len(n), len(x))
open(os.path.join(sys.argv[1], "TXHDR.SMS"), "wb").write(header)
open(os.path.join(sys.argv[1], "TXTXT.SMS"), "wb").write(n + x)
PY
for entry in "${links[@]}"; do
  IFS='|' read -r name exe cls title <<<"$entry"
  expect "$name from its shortcut" "window $title
program $inst_win\\$exe" chk open "$menu_win\\$name.lnk" "$cls"
  expect "closing $name" "exit 0" chk close "$cls"
done
for f in TGCENTR.SMS TXHDR.SMS TXTXT.SMS RXHDR.SMS RXTXT.SMS; do
  [ -f "$data/$f" ] || fail "$f is not in the data folder: $(ls "$data")"
done
[ "$(stat -c %s "$data/TXHDR.SMS")" = 19 ] || fail "the queued message is not in the store"
[ "$(stat -c %s "$inst/tgsms.cfg")" = 112 ] || fail "tgsms.exe wrote no settings beside itself"
[ "$(chk value "$cfg_key" CfgData)" = "type 3" ] || fail "tg500cfg.exe wrote no settings"
echo "shortcuts: each program shows its window, data in $data_win, settings beside the programs"

# ---- 3. A configuration file opened by the shell. Wine's HKEY_CLASSES_ROOT
# shows HKLM\Software\Classes alone; Windows merges the user's own
# HKCU\Software\Classes over it. The installer's keys are copied there for
# the shell to see, as Windows would, and removed again afterwards.
python3 -c 'import sys; open(sys.argv[1], "wb").write(bytes(i * 7 % 256 for i in range(1914)))' \
  "$data/brána 1.TG"
cp "$data/brána 1.TG" "$work/gate.before"
for k in .TG TG500.Configuration; do
  run reg copy "$classes\\$k" "HKLM\\Software\\Classes\\$k" /s /f >/dev/null || fail "reg copy $k"
done
expect "brána 1.TG opened by the shell" "window brána 1 TG 500 - Konfigurace
program $inst_win\\tg500cfg.exe" chk open "$data_win\\brána 1.TG" TGCFG_WINDOW
expect "closing tg500cfg.exe" "exit 0" chk close TGCFG_WINDOW
cmp -s "$data/brána 1.TG" "$work/gate.before" || fail "opening the file changed it"
for k in .TG TG500.Configuration; do
  run reg delete "HKLM\\Software\\Classes\\$k" /f >/dev/null || fail "reg delete $k"
done
echo "association: a .TG file opens in the installed tg500cfg.exe"

# ---- 4. While a program runs, its files cannot be replaced: the installer
# says so and stops (silent: exit code 2).
expect "tgsms.exe again" "window SMS Administrátor pro TG 500
program $inst_win\\tgsms.exe" chk open "$menu_win\\SMS Administrátor pro TG 500.lnk" TGSMS_WND
code=0
run "$setup" /S || code=$?
[ "$code" = 2 ] || fail "the installer ended with $code while tgsms.exe ran"
expect "closing tgsms.exe" "exit 0" chk close TGSMS_WND
echo "running: the installer stops while a program of the suite runs"

# ---- 5. Silent uninstall: the data and settings the programs left stay.
sums "$data" >"$work/data.sums"
sums "$inst" | grep '\.cfg$' >"$work/settings.sums"
run "$inst_win\\uninstall.exe" /S || fail "silent uninstall ended with $?"
wait_uninstalled
check_uninstalled "$inst"
echo "uninstall: programs and entries gone; data, settings and configuration files kept"

# ---- 6. An older version in another folder, with its settings; then this
# version through the wizard, which must find the folder, replace the
# programs and keep the rest. (No space in the folder's name: /D= takes the
# rest of the command line unquoted, and Wine quotes an argument with one.)
other="$profile/AppData/Local/Programs/TG500-starší"
other_win="$profile_win\\AppData\\Local\\Programs\\TG500-starší"
run "$old_setup" /S "/D=$other_win" || fail "the older version's install ended with $?"
check_install "$other" "$other_win" 1.00.0000
cp "$inst"/*.cfg "$other/"
echo "older help" >"$other/tgsms.html"
sums "$other" | grep '\.cfg$' >"$work/settings.sums"
chk pages installer "$(winpath "$setup")" >"$work/answer" || fail "the wizard: $(cat "$work/answer")"
pages="$(cat "$work/answer")"
printf '%s\n' "$pages"
offered="$(sed -n 's/^page 2 Instalace TG 500 | //p' <<<"$pages")"
[ "${offered%\\}" = "$other_win" ] || fail "the wizard offers '$offered', not the earlier folder"
[ "$(grep -c '^page ' <<<"$pages")" = 4 ] || fail "the wizard has not 4 pages"
[ "$(tail -n1 <<<"$pages")" = "exit 0" ] || fail "the wizard did not end with 0"
check_install "$other" "$other_win" "$version"
[ "$(sums "$other" | grep '\.cfg$')" = "$(cat "$work/settings.sums")" ] || fail "the upgrade changed the settings"
[ "$(sums "$data")" = "$(cat "$work/data.sums")" ] || fail "the upgrade changed the data folder"
echo "upgrade: the earlier folder, programs replaced, data and settings kept"

chk pages uninstaller "$other_win\\uninstall.exe" >"$work/answer" ||
  fail "the uninstaller's wizard: $(cat "$work/answer")"
pages="$(cat "$work/answer")"
printf '%s\n' "$pages"
wait_uninstalled
check_uninstalled "$other"
echo "uninstall through its pages: data and settings kept"
echo "installer test: $((SECONDS - started)) s"
echo "PASS"
