# shellcheck shell=bash
# What the scripts share, sourced by them after they define usage():
#   . "$(dirname "$0")/lib.sh"
#   expect_no_arguments "" "$@"    (or a hint in place of "", added to the refusal)
# root (the repository's top folder), the refusal of arguments, building the client and the
# simulator when they are missing, and starting the simulator on a free port, which the
# end-to-end tests' helpers (tests/e2e/lib.sh) use too.

# shellcheck disable=SC2034  # read by the scripts that source this
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# -h or --help: usage, status 0. Any other argument: a one-line refusal, status 2.
expect_no_arguments() {
  local hint=$1
  shift
  case "${1:-}" in
    -h | --help) usage; exit 0 ;;
    "") ;;
    *) echo "$(basename "$0"): no arguments expected${hint:+, $hint} (try --help)" >&2; exit 2 ;;
  esac
}

# Builds scanner-tui and scanner-sim into $1 when either is missing (configuring it if needed).
build_client_and_sim() {
  local build_dir=$1
  if [[ ! -x "$build_dir/src/main/scanner-tui" || ! -x "$build_dir/tools/scanner-sim/scanner-sim" ]]; then
    [[ -f "$build_dir/build.ninja" ]] || cmake -S "$root" -B "$build_dir" -G Ninja
    ninja -C "$build_dir" scanner-tui scanner-sim
  fi
}

# Starts the scanner-sim program $1 with the options after $2 (on a free loopback port unless they
# name one with --port), its standard output going to file $2; sets sim_pid, and sim_port from
# the line it prints first ("listening ws 127.0.0.1:PORT"). Returns 1 with a line on standard
# error when the simulator ends, or prints no port within 20 seconds.
launch_sim() {
  local program=$1 out=$2 first arg port_option=(--port 0)
  shift 2
  for arg in "$@"; do
    [[ $arg == --port || $arg == --port=* ]] && port_option=()
  done
  "$program" "${port_option[@]}" "$@" >"$out" &
  sim_pid=$!
  sim_port=
  for _ in $(seq 200); do
    if read -r first <"$out" && [[ "$first" =~ ^listening\ wss?\ .*:([0-9]+)$ ]]; then
      sim_port=${BASH_REMATCH[1]}
      return 0
    fi
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "scanner-sim printed no port" >&2
  return 1
}
