#!/usr/bin/env bash
# CPU use of scanner-tui running in a tmux pane, fed by scanner-sim over loopback:
# 10,000 symbols, 20 updates a second of 100 rows each, measured over 20 seconds (after a
# 3-second warm-up) from utime+stime in /proc/PID/stat. Prints the share of one core.
#   scripts/measure_cpu.sh            (builds into $BUILD_DIR, default build/)
# Settings: SYMBOLS, RATE, ROWS, MEASURE_SECONDS, WARMUP, SIZE (pane WIDTHxHEIGHT, default 200x50).
set -euo pipefail

usage() {
  cat <<'EOF_USAGE'
Usage: scripts/measure_cpu.sh

Runs scanner-tui in a tmux pane of its own against scanner-sim on loopback (10,000 symbols,
20 updates a second of 100 rows) and prints the client's CPU use over 20 seconds, after a
3-second warm-up, as a share of one core. Builds the two programs first when they are
missing.

Settings: BUILD_DIR (default build/), SYMBOLS, RATE, ROWS, MEASURE_SECONDS, WARMUP,
SIZE (pane WIDTHxHEIGHT, default 200x50).
  -h, --help  show this help and exit
EOF_USAGE
}

# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
expect_no_arguments "settings are environment variables" "$@"
build_dir=${BUILD_DIR:-$root/build}
symbols=${SYMBOLS:-10000}
rate=${RATE:-20}
rows=${ROWS:-100}
seconds=${MEASURE_SECONDS:-20}
warmup=${WARMUP:-3}
size=${SIZE:-200x50}

if [[ ! -x "$build_dir/src/main/scanner-tui" || ! -x "$build_dir/tools/scanner-sim/scanner-sim" ]]; then
  [[ -f "$build_dir/build.ninja" ]] || cmake -S "$root" -B "$build_dir" -G Ninja
  ninja -C "$build_dir" scanner-tui scanner-sim
fi

socket="scanner-cpu-$$"   # a tmux server of our own, so no other session is touched
sim_out=$(mktemp)
sim_pid=
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  if [[ -n "$sim_pid" ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -f "$sim_out"
}
trap cleanup EXIT

"$build_dir/tools/scanner-sim/scanner-sim" --port 0 --symbols "$symbols" --rate "$rate" --rows "$rows" >"$sim_out" &
sim_pid=$!
port=
for _ in $(seq 200); do
  if read -r first <"$sim_out" && [[ "$first" =~ :([0-9]+)$ ]]; then port=${BASH_REMATCH[1]}; break; fi
  sleep 0.1
done
[[ -n "$port" ]] || { echo "scanner-sim printed no port" >&2; exit 1; }

tmux -L "$socket" -f /dev/null new-session -d -x "${size%x*}" -y "${size#*x}" \
  "exec '$build_dir/src/main/scanner-tui' --url 'ws://127.0.0.1:$port/api/ws/scanner'"
tui_pid=$(tmux -L "$socket" list-panes -F '#{pane_pid}')

# utime + stime in clock ticks: fields 14 and 15, counted after the ")" that ends the name.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

sleep "$warmup"
kill -0 "$tui_pid" 2>/dev/null || { echo "scanner-tui is not running" >&2; exit 1; }
start_ticks=$(cpu_ticks "$tui_pid")
start_sim=$(cpu_ticks "$sim_pid")
start_time=$(date +%s.%N)
sleep "$seconds"
end_ticks=$(cpu_ticks "$tui_pid")
end_sim=$(cpu_ticks "$sim_pid")
end_time=$(date +%s.%N)
hz=$(getconf CLK_TCK)

echo "screen after the run (first lines):"
tmux -L "$socket" capture-pane -p | head -8
awk -v t0="$start_time" -v t1="$end_time" -v a="$start_ticks" -v b="$end_ticks" -v sa="$start_sim" -v sb="$end_sim" \
    -v hz="$hz" -v s="$symbols" -v r="$rate" -v n="$rows" 'BEGIN {
  wall = t1 - t0
  printf "scanner-tui CPU: %.2f s in %.1f s = %.1f %% of one core (%d symbols, %d updates/s of %d rows)\n",
         (b - a) / hz, wall, 100 * (b - a) / hz / wall, s, r, n
  printf "scanner-sim CPU: %.1f %% of one core\n", 100 * (sb - sa) / hz / wall
}'
