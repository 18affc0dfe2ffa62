#!/usr/bin/env bash
# Quitting never waits for a host-name lookup: with the resolver stalled, q ends the program
# within a second, for the WebSocket and the QUIC feed alike.
TUI=$1
SHIM=$2
source "$(dirname "$0")/lib.sh"

start_shell 130 30
for protocol in ws quic; do
  mark="$E2E_TMP/lookup-$protocol"
  type_line "clear"
  type_line "STALLED_LOOKUP_MARK=$mark LD_PRELOAD=$SHIM $TUI --protocol $protocol --url ws://feed.stalled.invalid/api/ws/scanner --quic-url quic://feed.stalled.invalid:4433; echo exit=\$?"
  wait_for_text 'Disconnected'
  wait_until 10 "the $protocol lookup to start" test -e "$mark"
  start=$(date +%s%N)
  keys q
  wait_for_text 'exit=0' 10
  elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
  # The screen is polled every 100 ms: allow for that on top of the second.
  (( elapsed_ms < 1100 )) || fail "$protocol: q took $elapsed_ms ms with a lookup pending"
  echo "$protocol: quit in $elapsed_ms ms with a lookup pending"
done
echo "stalled lookup: ok"
