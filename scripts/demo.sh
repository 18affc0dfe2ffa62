#!/usr/bin/env bash
# Builds scanner-tui and scanner-sim, starts the simulator on a free loopback port in the
# background and runs the client against it in this terminal. Quitting the client (q) stops
# the simulator. Extra arguments go to scanner-sim (e.g. --symbols 10000 --rate 20 --rows 100).
set -euo pipefail

usage() {
  cat <<'EOF_USAGE'
Usage: scripts/demo.sh [SCANNER-SIM OPTIONS]
       scripts/demo.sh --build-only

Installs the packages that building needs (scripts/setup.sh --build), builds scanner-tui and
scanner-sim alone (the "demo" preset: no tests or benchmarks, lightly optimised so that it
compiles fast) into build-demo/, starts scanner-sim on a free loopback port and runs
scanner-tui against it in this terminal. Quit the client with q; the simulator stops with it.

Every argument goes to scanner-sim, for example
  scripts/demo.sh --symbols 10000 --rate 20 --rows 100

Settings: BUILD_DIR (default build-demo/).
  --build-only  install and build as above, then stop (start nothing)
  -h, --help    show this help and exit
EOF_USAGE
}

build_only=false
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  --build-only)
    (($# == 1)) || { echo "demo.sh: --build-only takes no other argument (try --help)" >&2; exit 2; }
    build_only=true ;;
esac

# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
build_dir=${BUILD_DIR:-$root/build-demo}

"$root/scripts/setup.sh" --build
if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S "$root" --preset demo -B "$build_dir"
fi
ninja -C "$build_dir" scanner-tui scanner-sim
$build_only && exit 0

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

# A free port unless the arguments name one.
launch_sim "$build_dir/tools/scanner-sim/scanner-sim" "$sim_out" "$@" || exit 1
port=$sim_port

"$build_dir/src/main/scanner-tui" --url "ws://127.0.0.1:$port/api/ws/scanner"
