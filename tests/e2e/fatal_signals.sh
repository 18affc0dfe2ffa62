#!/usr/bin/env bash
# Every signal that ends the program gives the terminal back first (terminal settings as before,
# alternate screen left, cursor shown, mouse reporting off) and ends it with the signal's usual
# status, 128 + its number. SIGTSTP gives the terminal back while the program is stopped, and
# `fg` takes it over again with a whole frame.
TUI=$1
source "$(dirname "$0")/lib.sh"

url=ws://127.0.0.1:9/api/ws/scanner
start_shell 100 30
type_line "ulimit -c 0"
before=$(tty_settings)

# The program under a non-interactive shell that prints "MARK=<status>" after it: an interactive
# shell would drop the rest of the command line after a child that SIGINT ended.
cat >"$E2E_TMP/run.sh" <<RUN
#!/usr/bin/env bash
bash -c 'echo \$\$ > "$E2E_TMP/pid"; exec "$TUI" --url "$url"'
echo "\$1=\$?"
RUN

# start_program MARK [direct]: runs the program in the pane, its PID in $E2E_TMP/pid; "direct"
# runs it as the interactive shell's own job, for job control.
start_program() {
  rm -f "$E2E_TMP/pid"
  if [[ ${2:-} == direct ]]; then
    type_line "clear; bash -c 'echo \$\$ > $E2E_TMP/pid; exec $TUI --url $url'; echo $1=\$?"
  else
    type_line "clear; bash $E2E_TMP/run.sh $1"
  fi
  wait_for_file "$E2E_TMP/pid"
  wait_for_text 'Disconnected'
  [[ $(alternate_on) == 1 ]] || fail "$1: not on the alternate screen"
  [[ $(mouse_reporting) == 1 ]] || fail "$1: mouse reporting off while running"
  [[ $(tty_settings) != "$before" ]] || fail "$1: terminal not in raw mode"
  wait_for_value 0 5 cursor_visible
}

expect_given_back() {
  [[ $(tty_settings) == "$before" ]] || fail "$1: terminal settings not restored"
  [[ $(alternate_on) == 0 ]] || fail "$1: alternate screen still on"
  [[ $(cursor_visible) == 1 ]] || fail "$1: cursor hidden"
  [[ $(mouse_reporting) == 0 ]] || fail "$1: mouse reporting still on"
}

# Termination and crash signals alike; the numbers come from the shell, as the status will.
signals=(INT TERM HUP QUIT USR1 USR2 ALRM VTALRM PROF XCPU XFSZ IO PWR SYS STKFLT RTMIN RTMAX SEGV ABRT)
for name in "${signals[@]}"; do
  number=$(kill -l "$name")
  start_program "$name"
  kill "-$name" "$(cat "$E2E_TMP/pid")"
  wait_for_text "^$name=$((128 + number))\$"
  expect_given_back "SIG$name"
done

# Stopped from another shell, continued with fg: usable while stopped, taken over again after.
start_program TSTP direct
kill -TSTP "$(cat "$E2E_TMP/pid")"
wait_for_text 'Stopped'
wait_for_text "^TSTP=$((128 + $(kill -l TSTP)))$"  # the shell took the stopped job's status and went on
expect_given_back SIGTSTP
type_line "fg; echo FG=\$?"
wait_for_value 1 10 alternate_on
wait_for_text 'quillmark Scanner'
wait_for_text '1-9:tabs'
[[ $(mouse_reporting) == 1 ]] || fail "mouse reporting not back after fg"
[[ $(tty_settings) != "$before" ]] || fail "raw mode not back after fg"
wait_for_value 0 5 cursor_visible
keys q
wait_for_text '^FG=0$'
expect_given_back "q after fg"
echo "fatal signals: ok"
