#!/usr/bin/env bash
# CPU use of scanner-tui in a tmux pane under a steady feed from scanner-sim, beside a loop that
# only waits for input; usage() says what it measures, and SETTINGS lists its settings.
set -euo pipefail

usage() {
  cat <<EOF_USAGE
Usage: scripts/measure_cpu.sh

Runs scanner-tui in a tmux pane of its own against scanner-sim on loopback (SYMBOLS symbols,
RATE updates a second of ROWS rows) and prints the client's CPU use over MEASURE_SECONDS
seconds, after WARMUP seconds of running, as a share of one core, from utime+stime in
/proc/PID/stat, and split by thread (the main loop against the feed's workers) from
/proc/PID/task/*/schedstat. Beside it, in a pane of the same size, runs a loop that only waits
for input as the client's loop does (bench/idle_loop, when built) and prints its CPU too: what
waking ten times a second costs on this machine. Builds the two programs first when they are
missing.

Settings (environment variables) and their defaults:
$SETTINGS
  -h, --help  show this help and exit
EOF_USAGE
}

# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"

# Every setting, once: the environment variable, its default and what it sets. The help lists
# them and the defaults are applied from here.
SETTINGS="
BUILD_DIR        $root/build
                            build folder (the two programs are built there when missing)
SYMBOLS          10000      symbols the simulator serves
RATE             20         updates a second
ROWS             100        rows in each update
MEASURE_SECONDS  20         seconds measured
WARMUP           3          seconds of running before the measurement
SIZE             200x50     the panes, WIDTHxHEIGHT
MOUSE_RATE       0          mouse motion reports a second typed into the pane during the run,
                            as a terminal sends them while the mouse moves
"

expect_no_arguments "settings are environment variables" "$@"
while read -r name default _; do
  if [[ $name =~ ^[A-Z_]+$ ]]; then printf -v "$name" '%s' "${!name:-$default}"; fi
done <<<"$SETTINGS"
# shellcheck disable=SC2153  # BUILD_DIR, like every setting, is assigned by name just above

build_client_and_sim "$BUILD_DIR"

socket="scanner-cpu-$$"   # a tmux server of our own, so no other session is touched
sim_out=$(mktemp)
sim_pid=
mouse_pid=
cleanup() {
  if [[ -n "$mouse_pid" ]]; then kill "$mouse_pid" 2>/dev/null || true; wait "$mouse_pid" 2>/dev/null || true; fi
  tmux -L "$socket" kill-server 2>/dev/null || true
  if [[ -n "$sim_pid" ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -f "$sim_out" "$sim_out.mouse"
}
trap cleanup EXIT

launch_sim "$BUILD_DIR/tools/scanner-sim/scanner-sim" "$sim_out" --symbols "$SYMBOLS" --rate "$RATE" --rows "$ROWS"

tmux -L "$socket" -f /dev/null new-session -d -s scanner-cpu -x "${SIZE%x*}" -y "${SIZE#*x}" \
  "exec '$BUILD_DIR/src/main/scanner-tui' --url 'ws://127.0.0.1:$sim_port/api/ws/scanner'"
tui_pid=$(tmux -L "$socket" list-panes -F '#{pane_pid}')
# Beside it, in a pane of the same size, a loop that only waits for input as the client's loop
# does: what waking ten times a second costs here, the floor under the client's figure.
idle_loop="$BUILD_DIR/bench/idle_loop"
if [[ ! -x "$idle_loop" && -f "$BUILD_DIR/build.ninja" ]]; then ninja -C "$BUILD_DIR" idle_loop >/dev/null 2>&1 || true; fi
idle_pid=
if [[ -x "$idle_loop" ]]; then
  idle_pid=$(tmux -L "$socket" new-window -d -P -F '#{pane_pid}' -t scanner-cpu "exec '$idle_loop'")
fi

# utime + stime in clock ticks: fields 14 and 15, counted after the ")" that ends the name.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
# Nanoseconds on a CPU so far, one line per thread of process $1: "TID NS". Ticks are 10 ms,
# 0.05 % of a core over 20 s; this tells the main thread from the feed's workers as well.
thread_ns() { for task in "/proc/$1/task/"*; do echo "${task##*/} $(cut -d' ' -f1 "$task/schedstat")"; done; }

# Mouse motion (SGR reports, no button held) typed into the pane through one control-mode client,
# each report on its own, MOUSE_RATE a second on a fixed schedule; prints how many it sent.
mouse_reports() {
  local period_us=$((1000000 / MOUSE_RATE)) next now sent=0 pause x delay
  local -a reports
  for x in $(seq 10 89); do
    reports+=("$(printf '%s' $'\e'"[<35;$x;20M" | od -An -tx1 | tr -s ' \n' ' ')")
  done
  exec {pause}<> <(:)
  trap 'echo "mouse motion reports sent: $sent" >&2; exit 0' TERM
  next=${EPOCHREALTIME/./}
  while :; do
    echo "send-keys -t scanner-cpu -H ${reports[sent % 80]}"
    sent=$((sent + 1))
    next=$((next + period_us))
    now=${EPOCHREALTIME/./}
    if ((next > now)); then
      printf -v delay '%d.%06d' $(((next - now) / 1000000)) $(((next - now) % 1000000))
      read -r -t "$delay" -u "$pause" || true
    fi
  done
}

sleep "$WARMUP"
kill -0 "$tui_pid" 2>/dev/null || { echo "scanner-tui is not running" >&2; exit 1; }
start_ticks=$(cpu_ticks "$tui_pid")
start_threads=$(thread_ns "$tui_pid")
[[ -z "$idle_pid" ]] || start_idle=$(thread_ns "$idle_pid")
start_sim=$(cpu_ticks "$sim_pid")
start_time=$(date +%s.%N)
if ((MOUSE_RATE > 0)); then
  mouse_fifo="$sim_out.mouse"
  mkfifo "$mouse_fifo"
  tmux -L "$socket" -C attach -t scanner-cpu <"$mouse_fifo" >/dev/null &
  mouse_reports >"$mouse_fifo" &
  mouse_pid=$!
fi
sleep "$MEASURE_SECONDS"
end_ticks=$(cpu_ticks "$tui_pid")
end_threads=$(thread_ns "$tui_pid")
[[ -z "$idle_pid" ]] || end_idle=$(thread_ns "$idle_pid")
end_sim=$(cpu_ticks "$sim_pid")
end_time=$(date +%s.%N)
hz=$(getconf CLK_TCK)
if [[ -n "$mouse_pid" ]]; then
  kill "$mouse_pid"
  wait "$mouse_pid" 2>/dev/null || true
  mouse_pid=
  sleep 0.2  # the count comes on standard error
fi

echo "screen after the run (first lines):"
tmux -L "$socket" capture-pane -p | head -8
awk -v t0="$start_time" -v t1="$end_time" -v a="$start_ticks" -v b="$end_ticks" -v sa="$start_sim" -v sb="$end_sim" \
    -v hz="$hz" -v s="$SYMBOLS" -v r="$RATE" -v n="$ROWS" 'BEGIN {
  wall = t1 - t0
  printf "scanner-tui CPU: %.2f s in %.1f s = %.2f %% of one core (%d symbols, %d updates/s of %d rows)\n",
         (b - a) / hz, wall, 100 * (b - a) / hz / wall, s, r, n
  printf "scanner-sim CPU: %.1f %% of one core\n", 100 * (sb - sa) / hz / wall
}'
# Threads present at both ends; one that came and went in between (a name lookup) is not counted.
join <(sort <<<"$start_threads") <(sort <<<"$end_threads") |
  awk -v t0="$start_time" -v t1="$end_time" -v main="$tui_pid" '{
  us = ($3 - $2) / 1000 / (t1 - t0)
  total += us
  if ($1 == main) main_us = us; else workers_us += us
} END {
  printf "scanner-tui CPU by thread: main %.0f us/s, other threads %.0f us/s, in all %.0f us/s = %.3f %% of one core\n",
         main_us, workers_us, total, total / 10000
}'
if [[ -n "$idle_pid" ]]; then
  awk -v t0="$start_time" -v t1="$end_time" -v a="${start_idle#* }" -v b="${end_idle#* }" 'BEGIN {
    printf "a loop that only waits for input, beside it: %.0f us/s (waking alone)\n", (b - a) / 1000 / (t1 - t0)
  }'
fi
