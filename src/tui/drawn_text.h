#pragma once
// What the drawing layer sends to the terminal for a text. Terminals disagree on the width of
// some characters (emoji sequences, flags, conjoining jamo, characters newer than their tables),
// and a cell model that disagrees with the terminal leaves stale cells behind. So only characters
// whose width every common terminal agrees on are drawn, each with the width the cell model
// gives it; the stored text is not changed, only what is drawn of it.
//
// The rules, character by character:
// - Invalid UTF-8: U+FFFD, one column.
// - Controls, format characters other than the soft hyphen (zero-width joiner and non-joiner,
//   zero-width space, direction marks, tags, byte order mark), variation selectors (VS15/VS16 and
//   the ideographic ones) and emoji skin-tone modifiers: not drawn. An emoji sequence is drawn as
//   its emoji one after another, each two columns, in its default presentation.
// - Regional indicators (flag halves): the ASCII capital they stand for, one column each
//   ("US" for the US flag).
// - Hangul spelled in conjoining jamo: composed into its precomposed syllable (two columns) where
//   Unicode composes it; a jamo left over is U+FFFD.
// - Unassigned code points, noncharacters, and characters newer than Unicode 13.0 (2020; older
//   terminals' width tables do not know them): U+FFFD.
// - Combining marks (Mn, Me): drawn in the cell of the character before them.
// - Everything else: its East Asian width, two columns for wide and fullwidth, else one.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tui {

enum class DrawnKind : std::uint8_t {
    Skipped,  // not drawn
    Mark,     // joins the cell before it
    Spacing,  // takes `width` cells of its own
};

struct DrawnChar {
    DrawnKind kind = DrawnKind::Skipped;
    char32_t shown = 0;      // the character drawn (for Spacing and Mark)
    int width = 0;           // 1 or 2 for Spacing, else 0
    std::size_t length = 0;  // bytes of the text it stands for, at least 1
    bool as_is = false;      // `shown` is the one character those bytes hold
};

// The first character of the non-empty `text` as it is drawn.
DrawnChar next_drawn_char(std::string_view text);

}  // namespace tui
