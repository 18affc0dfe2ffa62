#!/usr/bin/env bash
# Builds scanner-tui and scanner-sim, starts the simulator on a free loopback port in the
# background and runs the client against it in this terminal. Quitting the client (q) stops
# the simulator. Extra arguments go to scanner-sim (e.g. --symbols 10000 --rate 20 --rows 100).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build_dir" -G Ninja
ninja -C "$build_dir" scanner-tui scanner-sim

sim_out=$(mktemp)
sim_pid=
cleanup() {
  if [[ -n "$sim_pid" ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -f "$sim_out"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$build_dir/tools/scanner-sim/scanner-sim" --port 0 "$@" >"$sim_out" &
sim_pid=$!

# First line: "listening ws 127.0.0.1:PORT".
port=
for _ in $(seq 100); do
  if read -r first <"$sim_out" && [[ "$first" =~ ^listening\ ws\ 127\.0\.0\.1:([0-9]+)$ ]]; then
    port=${BASH_REMATCH[1]}
    break
  fi
  kill -0 "$sim_pid" 2>/dev/null || { echo "scanner-sim did not start" >&2; exit 1; }
  sleep 0.1
done
[[ -n "$port" ]] || { echo "scanner-sim printed no port" >&2; exit 1; }

"$build_dir/src/main/scanner-tui" --url "ws://127.0.0.1:$port/api/ws/scanner"
