#!/usr/bin/env bash
# q quits with status 0 and the terminal as before; Ctrl+C quits; capital Q does nothing.
TUI=$1
source "$(dirname "$0")/lib.sh"

start_shell 130 30
before=$(tty_settings)
url=ws://127.0.0.1:9/api/ws/scanner

type_line "$TUI --url $url; echo exit=\$?"
wait_for_text 'Disconnected'
keys Q
sleep 0.5
screen_text | grep -q 'Disconnected' || fail "capital Q ended the program"
keys q
wait_for_text 'exit=0'
[[ $(alternate_on) == 0 ]] || fail "alternate screen still on after q"
[[ $(tty_settings) == "$before" ]] || fail "terminal settings not restored after q"
[[ $(cursor_visible) == 1 ]] || fail "cursor hidden after q"

type_line "clear"
type_line "$TUI --url $url; echo code=\$?"
wait_for_text 'Disconnected'
keys C-c
wait_for_text 'code=0'
[[ $(tty_settings) == "$before" ]] || fail "terminal settings not restored after Ctrl+C"

# In search mode q is typed, not obeyed; Esc leaves search mode and q then quits.
type_line "clear"
type_line "$TUI --url $url; echo done=\$?"
wait_for_text 'Disconnected'
keys /
keys -l 'qx'
wait_for_text 'Search: qx_'
keys Escape
wait_for_no_text 'Search:'
keys q
wait_for_text 'done=0'
echo "quit keys: ok"
