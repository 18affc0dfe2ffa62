#!/usr/bin/env bash
# The program takes over the terminal (raw mode, alternate screen, mouse clicks and drags), redraws
# on resize, and gives the terminal back as it found it on SIGTERM and after a failed write to
# standard output.
TUI=$1
source "$(dirname "$0")/lib.sh"

start_shell 100 30
before=$(tty_settings)
[[ $(alternate_on) == 0 ]] || fail "alternate screen on before start"

# The feed URL points at a closed port, so the screen stays disconnected.
url=ws://127.0.0.1:9/api/ws/scanner
type_line "bash -c 'echo \$\$ > $E2E_TMP/pid; exec $TUI --url $url'; echo exit=\$?"
wait_for_text 'Disconnected'
wait_for_text 'quillmark Scanner'
[[ $(alternate_on) == 1 ]] || fail "not on the alternate screen"
[[ $(tty_settings) != "$before" ]] || fail "terminal not in raw mode"
[[ $(cursor_visible) == 0 ]] || fail "cursor still visible while drawing"

# Clicks and drags are reported to the program, not every movement of the mouse. Motion reports
# that arrive all the same are ignored, and a key typed among them is acted on.
mouse_modes() { tm display-message -p -t e2e '#{mouse_button_flag}#{mouse_all_flag}#{mouse_sgr_flag}'; }
wait_for_value 101 5 mouse_modes  # button-event tracking and SGR, no any-event tracking
motion=$(for x in $(seq 10 60); do printf '%s' $'\e'"[<35;$x;9M"; done | od -An -tx1)
# shellcheck disable=SC2086  # one hex byte a word
tm send-keys -t e2e -H $motion
keys /
# shellcheck disable=SC2086
tm send-keys -t e2e -H $motion
wait_for_text 'Search:'
keys Escape
wait_for_no_text 'Search:'

# A resize redraws the whole frame at the new size.
tm resize-window -t e2e -x 90 -y 20
wait_for_text '^└─+┘ *$'
[[ $(screen_text | sed -n 20p) =~ ^└─{88}┘ ]] || fail "bottom border not on the last row after resize"

kill -TERM "$(cat "$E2E_TMP/pid")"
wait_for_text 'exit=143'
[[ $(alternate_on) == 0 ]] || fail "alternate screen still on after SIGTERM"
[[ $(tty_settings) == "$before" ]] || fail "terminal settings not restored after SIGTERM"
[[ $(cursor_visible) == 1 ]] || fail "cursor hidden after SIGTERM"

# Standard output turns into a closed pipe: the next frame's write fails.
type_line "clear"
type_line "$TUI --url $url | { head -c 200 >/dev/null; echo closed >$E2E_TMP/closed; }; echo status=\${PIPESTATUS[0]}"
wait_for_file "$E2E_TMP/closed"
keys 2
wait_for_text 'status=1'
wait_for_text '^Error: '
[[ $(alternate_on) == 0 ]] || fail "alternate screen still on after the error"
[[ $(tty_settings) == "$before" ]] || fail "terminal settings not restored after the error"
echo "terminal modes: ok"
