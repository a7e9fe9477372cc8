#!/usr/bin/env bash
# The command-line usage of ./tg and the demo: help on stdout with status 0,
# usage on stderr with status 2 for a missing or unknown command. Nothing here
# builds or installs anything.
set -u
root="${1:?SOURCE_DIR}"
failed=0
check() { # WANT_STATUS STREAM PATTERN COMMAND...
  local want="$1" stream="$2" pattern="$3" out err status
  shift 3
  out="$(mktemp)" err="$(mktemp)"
  "$@" >"$out" 2>"$err" </dev/null
  status=$?
  local text
  text="$(cat "$([ "$stream" = out ] && echo "$out" || echo "$err")")"
  if [ "$status" != "$want" ] || ! grep -q -- "$pattern" <<<"$text"; then
    echo "FAIL: $* -> status $status (want $want), $stream:"; cat "$out" "$err"
    failed=$((failed + 1))
  fi
  # No colour codes off a terminal.
  if grep -q $'\033' "$out" "$err"; then
    echo "FAIL: $* writes escape codes off a terminal"
    failed=$((failed + 1))
  fi
  rm -f "$out" "$err"
}
cd "$root"
check 0 out 'usage: ./tg COMMAND' ./tg --help
check 0 out 'usage: ./tg COMMAND' ./tg help
check 2 err 'usage: ./tg COMMAND' ./tg
check 2 err "unknown command 'bogus'" ./tg bogus
check 0 out 'usage: ./tg test' ./tg test --help
check 0 out 'usage: ./tg ctest TREE' ./tg ctest --help
check 2 err 'usage: ./tg ctest TREE' ./tg ctest
check 2 err "unknown test tree 'nosuch'" ./tg ctest nosuch
check 2 err "unknown test tree 'nosuch'" ./tg test nosuch
check 2 err "unknown build tree 'nosuch'" ./tg build nosuch
check 0 out 'usage: ./tg demo' ./tg demo --help
check 0 out 'usage: ./tg package' ./tg package --help
check 0 out 'usage: ./tg demo' tools/demo --help
echo "tg usage: $((13 - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
