# shellcheck shell=bash
# Helpers for end-to-end tests that drive the program in a private tmux server.
# Each test sources this file; the tmux server and every process it started end with the test.

set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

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

# Runs the command every 0.1 s until it succeeds (status 0) or SECONDS have passed (status 1).
poll() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

prints() { [[ $("${@:2}") == "$1" ]]; }
screen_matches() { screen_text | grep -Eq -- "$1"; }
screen_lacks() { ! screen_matches "$1"; }

# Each waits for its condition, or fails saying what it waited for.
wait_until() { # SECONDS WHAT COMMAND...
  local seconds=$1 what=$2
  shift 2
  poll "$seconds" "$@" || fail "timed out waiting for $what"
}
wait_for_value() { # WANT SECONDS COMMAND...: until the command prints WANT
  local want=$1 seconds=$2
  shift 2
  poll "$seconds" prints "$want" "$@" || fail "timed out waiting for '$*' to be $want (it is $("$@"))"
}
wait_for_text() { poll "${2:-10}" screen_matches "$1" || fail "timed out waiting for /$1/"; }
wait_for_no_text() { poll "${2:-10}" screen_lacks "$1" || fail "timed out waiting for /$1/ to go"; }
wait_for_file() { poll "${2:-10}" test -s "$1" || fail "timed out waiting for $1"; }

# The pane's terminal settings as stty prints them.
tty_settings() { stty -g -F "$(pane_tty)"; }

# Starts the scanner-sim program $1 on a free loopback port with the options after it, as the
# scripts do; sets SIM_PORT and SIM_PID. Its output goes to sim.out and sim.err in the test's folder.
start_sim() {
  local sim=$1 sim_pid='' sim_port=''
  shift
  launch_sim "$sim" "$E2E_TMP/sim.out" "$@" 2>"$E2E_TMP/sim.err" || true
  [[ -z "$sim_pid" ]] || E2E_PIDS+=("$sim_pid")
  [[ -n "$sim_port" ]] || fail "scanner-sim did not start: $(cat "$E2E_TMP/sim.out" "$E2E_TMP/sim.err")"
  # shellcheck disable=SC2034  # read by the tests
  SIM_PID=$sim_pid SIM_PORT=$sim_port
}
