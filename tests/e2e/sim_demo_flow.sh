#!/usr/bin/env bash
# The demo flow against the local scanner service: connected header, moving rows, tabs,
# paging by the real page size, search narrowing the rows, quitting.
TUI=$1
SIM=$2
source "$(dirname "$0")/lib.sh"

start_sim "$SIM" --symbols 400 --rate 20 --rows 40 --seed 7
start_shell 130 30
type_line "$TUI --url ws://127.0.0.1:$SIM_PORT/api/ws/scanner; echo exit=\$?"
wait_for_text '● Connected  │  [0-9]+ symbols'
wait_for_text ' 1/50 *│$'

rows() { screen_text | sed -n '11,28p'; }
footer() { screen_text | sed -n 29p; }
# True when every change shown (the Chg% column) starts with the sign given.
changes_all_start_with() { ! rows | awk '{print $4}' | grep -v "^$1" | grep -q .; }

# Rows move while updates arrive.
before=$(rows)
deadline=$((SECONDS + 10))
while [[ $(rows) == "$before" ]] && ((SECONDS < deadline)); do sleep 0.2; done
[[ $(rows) != "$before" ]] || fail "rows did not change within 10 s"

# Gainers show only rises, Losers only falls, the after-hours tab its own columns.
keys 2
wait_for_text '^│ Sym +Last +Chg%'
wait_until 5 "only rises on the Gainers tab" changes_all_start_with '+'
keys 3
wait_until 5 "only falls on the Losers tab" changes_all_start_with '-'
keys 9
wait_for_text '^│ Sym +Last +Chg% +Prev +Vol +\$Vol'
for k in 4 5 6 7; do
  keys "$k"
  wait_for_text '^│ Sym +Last +Chg% +Vol +RVol'
done

# All tab: symbols in ascending byte order; paging moves by the 18 visible rows of a 30-row pane.
keys 8
wait_for_text ' 1/50 *│$'
listed=$(screen_text | sed -n '11,28p' | awk '{print $2}')
[[ "$listed" == "$(LC_ALL=C sort <<<"$listed")" ]] || fail "All tab not in symbol order"
keys PageDown
wait_for_text ' 19/50 *│$'
keys PageDown
wait_for_text ' 33/50 *│$'
keys PageDown
wait_for_text ' 33/50 *│$'
# Down stays on the last page: one step up after it shows 32, not 33.
keys Down k
wait_for_text ' 32/50 *│$'
keys j
wait_for_text ' 33/50 *│$'
# The 50th row is the last one on screen.
[[ $(screen_text | sed -n 28p) =~ ^│\ [A-Z] ]] || fail "the last row is not shown"
keys PageUp PageUp PageUp
wait_for_text ' 1/50 *│$'

# Search narrows the rows to the symbol typed; Enter keeps it as a filter; Esc clears it.
symbol=$(screen_text | sed -n '11,28p' | awk '{print length($2), $2}' | sort -rn | head -n1 | cut -d' ' -f2)
keys /
wait_for_text 'Search: _'
keys -l "$symbol"
wait_for_text "Search: ${symbol}_"
rows | awk '{print $2}' | grep -qx -- "$symbol" || fail "searched symbol not shown"
count=$(footer | grep -Eo '[0-9]+/[0-9]+' | cut -d/ -f2)
((count >= 1 && count < 50)) || fail "search did not narrow the rows (count $count)"
keys Enter
wait_for_text "Filter: ${symbol}"
keys Escape
wait_for_no_text 'Filter:'
wait_for_text ' 1/50 *│$'

keys q
wait_for_text 'exit=0'
echo "demo flow: ok"
