# Sourced by the whole-program tests under tools/with-sim (which gives
# TG_SIM_COM and TG_SIM_CONTROL_PORT). e2e_setup BUILD NAME makes the work
# folder $work below BUILD, removed at exit with the driver ($drv_pid) and
# the processes named in e2e_also_end ended, and opens the simulator's control connection as descriptor 4 for sim.
: "${TG_SIM_COM:?run under tools/with-sim}" "${TG_SIM_CONTROL_PORT:?}"

fail() { echo "FAIL: $*"; exit 1; }
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# Further processes cleanup ends after the driver, named by the variables
# holding their ids (a script clears one it has waited for).
e2e_also_end=()

end_process() { # PID (none when empty)
  if [ -n "$1" ] && kill -0 "$1" 2>/dev/null; then
    kill -TERM "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}

cleanup() {
  exec 4>&- 2>/dev/null || true
  end_process "$drv_pid"
  local name
  for name in "${e2e_also_end[@]}"; do
    end_process "${!name:-}"
  done
  rm -rf "$work"
}

e2e_setup() { # BUILD NAME
  work="$(mktemp -d "$1/e2e-$2.XXXXXX")"
  drv_pid=""
  trap cleanup EXIT
  exec 4<>"/dev/tcp/127.0.0.1/$TG_SIM_CONTROL_PORT"
}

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
