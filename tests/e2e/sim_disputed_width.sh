#!/usr/bin/env bash
# Symbols whose width terminals disagree on (emoji joined by zero-width joiners, variation
# selectors, skin tones, flags, combining marks, conjoining Hangul jamo, tags) replace a plain
# symbol and are replaced by it again: no stale cell remains, on the table row or in the header's
# leader lines, and the screen afterwards is the one drawn before. Search matches the stored text.
TUI=$1
SIM=$2
source "$(dirname "$0")/lib.sh"

feed=$E2E_TMP/feed.jsonl
: >"$feed"
# snapshot SYMBOL: the symbol as the top row by volume and dollar volume, and one plain row.
snapshot() {
  local row='"last":12.5,"chg":1.5,"vol":500000,"hod":13,"hodc":3,"dvol":5000000000,"tc":100,"vpm":50'
  local other='"last":8.25,"chg":-0.5,"vol":1000,"hod":9,"hodc":1,"dvol":1000000,"tc":10,"vpm":5'
  printf '{"type":"snapshot","symbols":[{"sym":"%s",%s},{"sym":"ZZZZ",%s}]}\n' "$1" "$row" "$other" >>"$feed"
}

# The screen once it has stopped changing (no frame within 0.3 s).
settled_screen() {
  local before now
  before=$(screen_text)
  for _ in $(seq 1 50); do
    sleep 0.3
    now=$(screen_text)
    [[ "$now" == "$before" ]] && { printf '%s\n' "$now"; return 0; }
    before=$now
  done
  fail "the screen never settled"
}

start_sim "$SIM" --messages-file "$feed"
start_shell 130 24
snapshot QWERTY
type_line "$TUI --url ws://127.0.0.1:$SIM_PORT/api/ws/scanner; echo exit=\$?"
wait_for_text '● Connected  │  2 symbols'
wait_for_text '^│ QWERTY '
plain=$(settled_screen)
grep -q '\$ Leaders:  QWERTY ' <<<"$plain" || fail "QWERTY is not the dollar leader"

disputed=(
  $'\U1F468\u200D\U1F469\u200D\U1F467'          # family: three emoji joined by ZWJ
  $'\u2764\uFE0F\u2764\uFE0F'                    # text-default heart with VS16
  $'\U1F600\uFE0E\U1F600'                        # emoji-default face with VS15
  $'\U1F44D\U1F3FD\U1F44B\U1F3FF'                # skin-tone modifiers
  $'\U1F1FA\U1F1F8\U1F1EF\U1F1F5'                # two regional-indicator flags
  $'e\u0301\u0302A\u0308O\u0328'                 # combining marks
  $'\u1112\u1161\u11AB\u1100\u1173\u11AF'        # Hangul in conjoining jamo
  $'\u1161\u11AB\u1112'                          # jamo left over
  $'\U1F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F'  # subdivision flag (tags)
  $'A\u200BB\u200EC\u2060D'                      # zero-width space, direction mark, word joiner
)
for symbol in "${disputed[@]}"; do
  snapshot "$symbol"
  wait_for_no_text 'QWERTY'
  shown=$(settled_screen)
  # The fault this guards against: the new symbol drawn narrower than the client thinks, so the
  # cells after it keep the old symbol's tail ("ERTY").
  if grep -Eq 'ERTY|WERT|RTY' <<<"$shown"; then fail "stale cells of QWERTY next to $symbol"; fi
  grep -q '▼ 1' <<<"$shown" || fail "status line damaged next to $symbol"
  snapshot QWERTY
  wait_for_text '^│ QWERTY '
  again=$(settled_screen)
  if [[ "$again" != "$plain" ]]; then
    diff <(printf '%s\n' "$plain") <(printf '%s\n' "$again") >&2 || true
    fail "the screen after $symbol was replaced differs from the one before"
  fi
done

# Search matches the stored text, joiners included.
family=${disputed[0]}
snapshot "$family"
wait_for_no_text 'QWERTY'
keys /
wait_for_text 'Search: _'
keys -l "$family"
wait_for_text ' 1/1 *│$'
keys Escape
wait_for_text ' 1/2 *│$'
keys q
wait_for_text 'exit=0'
echo "disputed width: ok"
