#!/usr/bin/env bash
# With standard input not a terminal, raw mode cannot be entered: the program writes nothing to
# standard output (no escape sequence for modes it never switched on), says why on standard
# error and exits with status 1.
TUI=$1
source "$(dirname "$0")/lib.sh"

status=0
"$TUI" --url ws://127.0.0.1:9/api/ws/scanner </dev/null >"$E2E_TMP/out" 2>"$E2E_TMP/err" || status=$?
((status == 1)) || fail "exit status $status, not 1"
[[ ! -s "$E2E_TMP/out" ]] || fail "standard output holds: $(od -c "$E2E_TMP/out" | head -5)"
grep -q '^Error: ' "$E2E_TMP/err" || fail "standard error holds: $(cat "$E2E_TMP/err")"
echo "not a terminal: ok"
