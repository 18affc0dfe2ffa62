# shellcheck shell=bash
# Sourced by the scripts, after they define usage():
#   . "$(dirname "$0")/lib.sh"
#   expect_no_arguments "" "$@"    (or a hint in place of "", added to the refusal)
# Sets root, the repository's top folder.

# shellcheck disable=SC2034  # read by the scripts that source this
root=$(cd "$(dirname "$0")/.." && pwd)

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

# Starts scanner-sim from build folder $1 on a free loopback port with the options after $2,
# its output going to file $2; sets sim_pid, and sim_port from the address it prints first.
start_sim() {
  local build_dir=$1 out=$2 first
  shift 2
  "$build_dir/tools/scanner-sim/scanner-sim" --port 0 "$@" >"$out" &
  sim_pid=$!
  sim_port=
  for _ in $(seq 200); do
    if read -r first <"$out" && [[ "$first" =~ :([0-9]+)$ ]]; then sim_port=${BASH_REMATCH[1]}; return 0; fi
    sleep 0.1
  done
  echo "scanner-sim printed no port" >&2
  exit 1
}
