# Helpers for end-to-end tests that drive the program in a private tmux server.
# Each test sources this file; the tmux server and every process it started end with the test.

set -euo pipefail

E2E_SOCKET="scanner-e2e-$$-$RANDOM"
E2E_TMP=$(mktemp -d)
E2E_PIDS=()
export TERM=xterm-256color

e2e_cleanup() {
  tmux -L "$E2E_SOCKET" kill-server 2>/dev/null || true
  for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  # Ended before their folder goes: a process still writing there would make rm fail.
  for pid in "${E2E_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- screen ---" >&2
  screen_text >&2 || true
  exit 1
}

tm() { tmux -L "$E2E_SOCKET" "$@"; }

# Starts a pane running an interactive shell of the given size, in a UTF-8 locale (the screens
# the tests expect are drawn in UTF-8; CI's environment may have no locale). It keeps no history
# file: one written as the shell ends could land in the test's folder while the folder is being
# removed.
start_shell() {
  local cols=${1:-120} rows=${2:-40}
  tm -f /dev/null new-session -d -s e2e -x "$cols" -y "$rows" \
    "env -i TERM=$TERM LC_ALL=C.UTF-8 PATH=$PATH HOME=$E2E_TMP HISTFILE= PS1='$ ' bash --norc --noprofile"
  tm set-option -g status off >/dev/null
  wait_for_text '\$' 5
}

type_line() { tm send-keys -t e2e -l "$1"; tm send-keys -t e2e Enter; }
keys() { tm send-keys -t e2e "$@"; }
screen_text() { tm capture-pane -p -t e2e; }
pane_tty() { tm display-message -p -t e2e '#{pane_tty}'; }
alternate_on() { tm display-message -p -t e2e '#{alternate_on}'; }
cursor_visible() { tm display-message -p -t e2e '#{cursor_flag}'; }
# 1 when any mouse reporting mode is on (normal, button, any-event tracking or the SGR encoding).
mouse_reporting() {
  local flags
  flags=$(tm display-message -p -t e2e '#{mouse_any_flag}#{mouse_standard_flag}#{mouse_button_flag}#{mouse_all_flag}#{mouse_sgr_flag}')
  [[ $flags == *1* ]] && echo 1 || echo 0
}

# Waits until the command succeeds, or fails naming WHAT.
wait_until() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  while ((SECONDS < deadline)); do
    "$@" && return 0
    sleep 0.1
  done
  fail "timed out waiting for $what"
}

# Waits until `command` prints `want`, or fails.
wait_for_value() {
  local want=$1 seconds=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  while ((SECONDS < deadline)); do
    [[ $("$@") == "$want" ]] && return 0
    sleep 0.1
  done
  fail "timed out waiting for '$*' to be $want (it is $("$@"))"
}

# Waits until the screen matches the extended regular expression, or fails.
wait_for_text() {
  local pattern=$1 seconds=${2:-10}
  local deadline=$((SECONDS + seconds))
  while ((SECONDS < deadline)); do
    if screen_text | grep -Eq -- "$pattern"; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for /$pattern/"
}

wait_for_no_text() {
  local pattern=$1 seconds=${2:-10}
  local deadline=$((SECONDS + seconds))
  while ((SECONDS < deadline)); do
    if ! screen_text | grep -Eq -- "$pattern"; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for /$pattern/ to go"
}

wait_for_file() {
  local file=$1 seconds=${2:-10}
  local deadline=$((SECONDS + seconds))
  while ((SECONDS < deadline)); do
    [[ -s "$file" ]] && return 0
    sleep 0.1
  done
  fail "timed out waiting for $file"
}

# The pane's terminal settings as stty prints them.
tty_settings() { stty -g -F "$(pane_tty)"; }

# Starts scanner-sim on a free loopback port; sets SIM_PORT and SIM_PID.
start_sim() {
  local sim=$1; shift
  local out=$E2E_TMP/sim.out
  "$sim" --port 0 "$@" >"$out" 2>"$E2E_TMP/sim.err" &
  SIM_PID=$!
  E2E_PIDS+=("$SIM_PID")
  wait_for_file "$out" 10
  SIM_PORT=$(grep -Eo '127\.0\.0\.1:[0-9]+' "$out" | head -n1 | cut -d: -f2)
  [[ -n "$SIM_PORT" ]] || fail "scanner-sim printed no port: $(cat "$out")"
}
