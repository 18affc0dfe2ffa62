/*
 * Parameterised check that drawing and measuring text agree. Each case is a row of data: one
 * string is drawn at column 0 of a blank twelve-cell row, then the symbols written, the measured
 * width and the untouched rest of the row are compared with what the case expects. The cases need
 * no order, since each run builds its own buffer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/buffer.h"

namespace tui {
namespace {

using Symbols = std::vector<std::string>;

struct DrawnCase {
    // Becomes the suffix of the test's name, so it must be unique in the list and made of letters
    // and digits.
    const char* name;
    std::string text;
    // A wide character takes two entries, its glyph and then "". Text that is dropped has no
    // entry, so a lone skin tone expects an empty list.
    Symbols cells;  // the cells written, from the first; the rest of the row stays blank
};

class DrawnText : public testing::TestWithParam<DrawnCase> {};

// Each drawn character keeps the width the cell model gives it, and every terminal agrees on it.
TEST_P(DrawnText, CellsHoldOnlyTextOfAgreedWidth) {
    const DrawnCase& c = GetParam();
    Buffer buffer(Rect{0, 0, 12, 1});
    // The column after the last cell written, which equals the drawn width only because drawing
    // starts at 0: a thumb with a skin tone and then "x" fills columns 0 to 2 and gives 3.
    const std::uint16_t end = buffer.set_string(0, 0, c.text, {});
    Symbols got;
    for (std::uint16_t x = 0; x < end; ++x) got.emplace_back(buffer.at(x, 0).symbol);
    EXPECT_EQ(got, c.cells);
    // Keep cases within 12 cells: the row would clip longer text, while text_width is given no
    // such limit.
    EXPECT_EQ(text_width(c.text), end) << "the width measured differs from the width drawn";
    for (std::uint16_t x = end; x < 12; ++x) EXPECT_EQ(buffer.at(x, 0), Cell{}) << "column " << x;
}

// Conjoining jamo are expected as one precomposed syllable where one exists: U+AC00 followed by
// the final U+11A8 becomes U+AC01, still two cells wide.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawnText,
    testing::Values(
        DrawnCase{"ZwjFamily", "👨\u200D👩\u200D👧", {"👨", "", "👩", "", "👧", ""}},
        DrawnCase{"ZwjBetweenLetters", "a\u200Db\u200Cc", {"a", "b", "c"}},
        DrawnCase{"Vs16OnTextDefault", "❤\uFE0F", {"❤"}},
        DrawnCase{"Vs15OnEmojiDefault", "😀\uFE0E", {"😀", ""}},
        DrawnCase{"IdeographicSelector", "葛\U000E0100", {"葛", ""}},
        DrawnCase{"SkinTone", "👍🏽x", {"👍", "", "x"}},
        DrawnCase{"SkinToneAlone", "🏿", {}},
        DrawnCase{"Flag", "🇺🇸", {"U", "S"}},
        DrawnCase{"LoneRegionalIndicator", "🇯x", {"J", "x"}},
        DrawnCase{"SubdivisionFlagTags", "🏴\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F", {"🏴", ""}},
        DrawnCase{"Keycap", "1\uFE0F\u20E3", {"1\u20E3"}},
        DrawnCase{"CombiningMarks", "e\u0301a\u0308", {"e\u0301", "a\u0308"}},
        DrawnCase{"CombiningMarkOnWide", "中\u0301", {"中\u0301", ""}},
        DrawnCase{"LeadingCombiningMark", "\u0301x", {"x"}},
        DrawnCase{"JamoSyllable", "\u1112\u1161\u11AB", {"한", ""}},
        DrawnCase{"JamoWithoutFinal", "\u1100\u1161x", {"가", "", "x"}},
        DrawnCase{"SyllableAndFinalJamo", "가\u11A8", {"각", ""}},
        DrawnCase{"LoneLeadingJamo", "\u1112x", {"\uFFFD", "x"}},
        DrawnCase{"LoneVowelJamo", "\u1161x", {"\uFFFD", "x"}},
        DrawnCase{"OldJamoBeyondComposition", "\u1112\u1176", {"\uFFFD", "\uFFFD"}},
        DrawnCase{"JamoExtended", "\uA960\uD7B0", {"\uFFFD", "\uFFFD"}},
        DrawnCase{"ZeroWidthSpaceAndDirectionMarks", "a\u200B\u200E\u202Eb\uFEFF", {"a", "b"}},
        DrawnCase{"SoftHyphenShown", "a\u00ADb", {"a", "\u00AD", "b"}},
        DrawnCase{"NewerThanUnicode13", "\U0001FAE8\U0001FAE0x", {"\uFFFD", "\uFFFD", "x"}},
        DrawnCase{"Unicode13Emoji", "\U0001FAD0", {"\U0001FAD0", ""}},
        DrawnCase{"Unassigned", "\U0002FFFD\uFFFE", {"\uFFFD", "\uFFFD"}},
        DrawnCase{"InvalidUtf8", "a\xE4\xB8", {"a", "\uFFFD"}},
        // A run of one character is judged once; what depends on the bytes after it is not.
        DrawnCase{"RunOfOneCharacter", "──中中\u0301─", {"─", "─", "中", "", "中\u0301", "", "─"}},
        DrawnCase{"SyllableRepeatedThenFinalJamo", "가가\u11A8", {"가", "", "각", ""}},
        DrawnCase{"InvalidStartThenWholeCharacter", "\xE4\xB8\xE4\xB8\x80", {"\uFFFD", "一", ""}}),
    [](const testing::TestParamInfo<DrawnCase>& drawn) { return std::string(drawn.param.name); });

}  // namespace
}  // namespace tui
