#!/usr/bin/env bash
# The program takes over the terminal (raw mode, alternate screen), redraws on resize, and gives
# the terminal back as it found it on SIGTERM and after a failed write to standard output.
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
