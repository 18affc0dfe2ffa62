#!/usr/bin/env bash
# Resident memory of scanner-tui running in a tmux pane, fed over WebSocket by scanner-sim on
# loopback, read from /proc/PID/status (VmRSS, and VmHWM for the peak):
#   burst  20 updates of 48 MiB over 3,000 symbols: before, peak, and 30 s after;
#   shrink 1,000,000 rows (a snapshot and an update of 500,000 each, a message being at most
#          64 MiB), then a snapshot of 2 rows: before, peak, and 30 s after;
#   rest   10,000 symbols, 20 updates a second of 100 rows: resident memory after 60 s.
#   scripts/measure_memory.sh [burst|shrink|rest]...   (all three when none is named)
# Settings: BUILD_DIR, SIZE (pane WIDTHxHEIGHT, default 200x60), AFTER_SECONDS (30),
# REST_SECONDS (60), BURST_MESSAGES (20), BURST_MIB (48), SHRINK_ROWS (1000000).
set -euo pipefail

usage() {
  cat <<'EOF_USAGE'
Usage: scripts/measure_memory.sh [burst|shrink|rest]...

Runs scanner-tui in a tmux pane of its own against scanner-sim on loopback and prints its
resident memory (VmRSS; the peak is VmHWM, reset before each burst):
  burst   20 updates of 48 MiB over 3,000 symbols: before, peak, and 30 s after
  shrink  1,000,000 rows (a snapshot and an update of 500,000 each), then a snapshot of
          2 rows: before, peak, and 30 s after
  rest    10,000 symbols, 20 updates a second of 100 rows: after 60 s
Each measurement starts a client of its own. With no argument, all three run. Builds the two
programs first when they are missing. Needs about 1 GB free in $TMPDIR (default /tmp).

Settings: BUILD_DIR (default build/), SIZE (pane WIDTHxHEIGHT, default 200x60),
AFTER_SECONDS (default 30), REST_SECONDS (default 60), BURST_MESSAGES (default 20),
BURST_MIB (default 48), SHRINK_ROWS (default 1000000).
  -h, --help  show this help and exit
EOF_USAGE
}

runs=()
for arg in "$@"; do
  case "$arg" in
    -h | --help) usage; exit 0 ;;
    burst | shrink | rest) runs+=("$arg") ;;
    *) echo "measure_memory.sh: unknown measurement '$arg' (try --help)" >&2; exit 2 ;;
  esac
done
((${#runs[@]} > 0)) || runs=(burst shrink rest)

# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
build_dir=${BUILD_DIR:-$root/build}
size=${SIZE:-200x60}
after_seconds=${AFTER_SECONDS:-30}
rest_seconds=${REST_SECONDS:-60}
burst_messages=${BURST_MESSAGES:-20}
burst_mib=${BURST_MIB:-48}
shrink_rows=${SHRINK_ROWS:-1000000}

build_client_and_sim "$build_dir"

socket="scanner-memory-$$"  # a tmux server of our own, so no other session is touched
work=$(mktemp -d)
sim_pid=
stop_client() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  if [[ -n "$sim_pid" ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  sim_pid=
}
cleanup() {
  stop_client
  rm -rf "$work"
}
trap cleanup EXIT

# Starts scanner-sim with the given options and the client against it; sets tui_pid.
start_client() {
  launch_sim "$build_dir/tools/scanner-sim/scanner-sim" "$work/sim.out" "$@"
  tmux -L "$socket" -f /dev/null new-session -d -x "${size%x*}" -y "${size#*x}" \
    "exec '$build_dir/src/main/scanner-tui' --url 'ws://127.0.0.1:$sim_port/api/ws/scanner'"
  tui_pid=$(tmux -L "$socket" list-panes -F '#{pane_pid}')
}

# A field of /proc/PID/status in kB.
status_kb() { awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status"; }
# From here on VmHWM is the peak of the resident memory.
reset_peak() { echo 5 >"/proc/$1/clear_refs"; }
mb() { awk -v kb="$1" 'BEGIN { printf "%.1f MB", kb * 1024 / 1e6 }'; }

# Waits until the header counts `n` symbols (at most 300 s).
wait_for_symbols() {
  local n=$1
  for _ in $(seq 3000); do
    kill -0 "$tui_pid" 2>/dev/null || { echo "scanner-tui is not running" >&2; exit 1; }
    if tmux -L "$socket" capture-pane -p | grep -Eq "│  $n symbols  │"; then return 0; fi
    sleep 0.1
  done
  echo "the client never showed $n symbols; screen:" >&2
  tmux -L "$socket" capture-pane -p | head -3 >&2
  exit 1
}

# Rows of the feed; `full` rows carry every field, as a real feed sends them.
rows_awk='
function row(i, full) {
  if (!full) return sprintf("{\"sym\":\"S%d\",\"last\":1.5,\"vol\":%d,\"hod\":2,\"hodc\":0,\"dvol\":150,\"tc\":7,\"vpm\":9}", i, i)
  return sprintf("{\"sym\":\"S%d\",\"name\":\"Company S%d Holdings Inc.\",\"last\":12.34,\"chg\":-1.25,\"vol\":%d,\"rvol\":1.5,\"float\":12345678.0,\"gap\":0.5,\"hod\":12.5,\"hodc\":3,\"dvol\":1523456.78,\"mcap\":987654321.0,\"sector\":\"Financial Services\",\"tc\":4321,\"vpm\":321}", i, i, 100000 + i)
}
function message(type, first, count, modulo, full,   i, text) {
  printf "{\"type\":\"%s\",\"symbols\":[", type
  for (i = 0; i < count; ++i) printf "%s%s", (i > 0 ? "," : ""), row(first + (modulo > 0 ? i % modulo : i), full)
  printf "]}\n"
}'

# The end of a burst: the peak since reset_peak, the memory $after_seconds later, the line of
# figures (name, memory before, what was sent), and the client stopped.
finish_burst() {
  local name=$1 before=$2 what=$3 peak after
  peak=$(status_kb "$tui_pid" VmHWM)
  sleep "$after_seconds"
  after=$(status_kb "$tui_pid" VmRSS)
  printf '%-6s before %s, peak %s, %s s after %s (after - before: %+.1f MB)\n' "$name" "$(mb "$before")" "$(mb "$peak")" \
    "$after_seconds" "$(mb "$after")" "$(awk -v a="$before" -v b="$after" 'BEGIN { print (b - a) * 1024 / 1e6 }')"
  echo "       ($what)"
  stop_client
  rm -f "$work/feed.jsonl"
}

# 20 updates of 48 MiB, each over the 3,000 symbols the client holds and one symbol of its own
# (so the header's count says that it was applied), sent one after the other.
measure_burst() {
  local feed="$work/feed.jsonl" rows
  awk "$rows_awk"' BEGIN { message("snapshot", 0, 3000, 0, 1) }' >"$feed"
  start_client --messages-file "$feed"
  wait_for_symbols 3000
  sleep 3
  rows=$(awk "$rows_awk"' BEGIN { print int('"$burst_mib"' * 1048576 / (length(row(100000, 1)) + 1)) }')
  local before i
  before=$(status_kb "$tui_pid" VmRSS)
  reset_peak "$tui_pid"
  for ((i = 1; i <= burst_messages; ++i)); do
    awk "$rows_awk"' BEGIN {
      printf "{\"type\":\"update\",\"symbols\":[%s", row(1000000 + '"$i"', 1)
      for (i = 0; i < '"$rows"'; ++i) printf ",%s", row(i % 3000, 1)
      printf "]}\n" }' >>"$feed"
    wait_for_symbols $((3000 + i))
  done
  finish_burst burst "$before" "$burst_messages updates of $rows rows, $burst_mib MiB each, over 3,000 symbols"
}

# 1,000,000 rows in two messages of at most 64 MiB, then a snapshot of 2 rows.
measure_shrink() {
  local feed="$work/feed.jsonl" half=$((shrink_rows / 2))
  awk "$rows_awk"' BEGIN { message("snapshot", 0, 2, 0, 0) }' >"$feed"
  start_client --messages-file "$feed"
  wait_for_symbols 2
  sleep 3
  local before
  before=$(status_kb "$tui_pid" VmRSS)
  reset_peak "$tui_pid"
  awk "$rows_awk"' BEGIN { message("snapshot", 0, '"$half"', 0, 0); message("update", '"$half"', '"$((shrink_rows - half))"', 0, 0) }' >>"$feed"
  wait_for_symbols "$shrink_rows"
  awk "$rows_awk"' BEGIN { message("snapshot", 0, 2, 0, 0) }' >>"$feed"
  wait_for_symbols 2
  finish_burst shrink "$before" "$shrink_rows rows, then 2"
}

measure_rest() {
  start_client --symbols 10000 --rate 20 --rows 100
  wait_for_symbols '[0-9]+'
  sleep "$rest_seconds"
  kill -0 "$tui_pid" 2>/dev/null || { echo "scanner-tui is not running" >&2; exit 1; }
  printf 'rest   %s after %s s (10,000 symbols, 20 updates/s of 100 rows; peak %s)\n' \
    "$(mb "$(status_kb "$tui_pid" VmRSS)")" "$rest_seconds" "$(mb "$(status_kb "$tui_pid" VmHWM)")"
  stop_client
}

for run in "${runs[@]}"; do "measure_$run"; done
