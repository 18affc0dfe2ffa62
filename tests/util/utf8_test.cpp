/*
 * Pins down how UTF-8 is decoded, encoded, counted, cut and shortened, with ill-formed input in
 * each group of tests. Decoding runs from a table through a parameterized test; the other
 * functions are called directly or in a loop over small tables. One rule links them: an invalid
 * sequence counts as one character, except when text is shortened from its end, where an
 * ill-formed tail loses a single byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/utf8.h"

namespace {

// The length is the number of bytes consumed, also for invalid input, so it says where decoding
// goes on. In the table a truncated case is also an invalid one. The scalar alone cannot show
// failure, since a real U+FFFD decodes to the same value as an error.
struct DecodeCase {
    std::string bytes;
    char32_t scalar;
    std::size_t length;
    bool valid;
    bool truncated;
};

class DecodeUtf8 : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8, TakesOneCharacterOrOneMaximalInvalidSubpart) {
    const DecodeCase& want = GetParam();
    const util::Utf8Char got = util::decode_utf8(want.bytes);
    EXPECT_EQ(got.scalar, want.scalar);
    EXPECT_EQ(got.length, want.length);
    EXPECT_EQ(got.valid, want.valid);
    EXPECT_EQ(got.truncated, want.truncated);
}

constexpr char32_t BAD = util::REPLACEMENT_CHARACTER;

// A sequence is truncated only if further bytes could still complete it. E4 B8 could become a
// three-byte character, so it is invalid, length 2, truncated. After ED the second byte must lie
// in 80 to 9F, so in ED A0 the lead byte alone is consumed and nothing is truncated. In F0 9F 98
// 41 the first three bytes are a good start and go together; the 41 is left for the next call.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeUtf8,
    testing::Values(DecodeCase{"a", U'a', 1, true, false}, DecodeCase{std::string(1, '\0'), 0, 1, true, false},
                    DecodeCase{"\xC3\xA9x", U'é', 2, true, false}, DecodeCase{"\xE4\xB8\xAD", U'中', 3, true, false},
                    DecodeCase{"\xF0\x9F\x98\x80z", U'\U0001F600', 4, true, false},
                    DecodeCase{"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true, false},
                    DecodeCase{"\xEF\xBF\xBD", BAD, 3, true, false},  // a real U+FFFD is valid
                    DecodeCase{"\x80", BAD, 1, false, false},         // a lone continuation byte
                    DecodeCase{"\xFF", BAD, 1, false, false}, DecodeCase{"\xF5\x80", BAD, 1, false, false},
                    DecodeCase{"\xC0\xAF", BAD, 1, false, false},      // overlong: C0 is never a lead
                    DecodeCase{"\xE0\x80\x80", BAD, 1, false, false},  // overlong: bad second byte
                    DecodeCase{"\xED\xA0\x80", BAD, 1, false, false},  // surrogate
                    DecodeCase{"\xF4\x90\x80\x80", BAD, 1, false, false},  // above U+10FFFF
                    DecodeCase{"\xE4\x41", BAD, 1, false, false},      // the A starts anew
                    DecodeCase{"\xF0\x9F\x98\x41", BAD, 3, false, false},
                    DecodeCase{"\xE4", BAD, 1, false, true},  // cut short by the end of the text
                    DecodeCase{"\xE4\xB8", BAD, 2, false, true}, DecodeCase{"\xF0\x9F\x98", BAD, 3, false, true},
                    DecodeCase{"\xED\xA0", BAD, 1, false, false}));  // no more bytes could mend it

TEST(AppendUtf8, EncodesScalarValuesAndReplacesTheRest) {
    // The values sit on both sides of each change of length: 7F and 80, 7FF and 800, FFFF and
    // 10000. Both ends of the surrogate range and values above 10FFFF must come out as EF BF BD.
    const struct {
        char32_t c;
        std::string bytes;
    } cases[] = {{U'a', "a"},           {0x7F, "\x7F"},          {0x80, "\xC2\x80"},   {U'é', "\xC3\xA9"},
                 {0x7FF, "\xDF\xBF"},    {0x800, "\xE0\xA0\x80"}, {U'中', "\xE4\xB8\xAD"}, {0xFFFF, "\xEF\xBF\xBF"},
                 {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
                 {0xD800, "\xEF\xBF\xBD"}, {0xDFFF, "\xEF\xBF\xBD"}, {0x110000, "\xEF\xBF\xBD"},
                 {0xFFFFFFFF, "\xEF\xBF\xBD"}};
    for (const auto& c : cases) {
        // Starting from a non-empty string shows that the call appends and does not overwrite.
        std::string out = "x";
        util::append_utf8(out, c.c);
        EXPECT_EQ(out, "x" + c.bytes) << std::hex << std::uint32_t(c.c);
    }
}

TEST(Utf8Length, CountsCharactersAndInvalidSubparts) {
    EXPECT_EQ(util::utf8_length(""), 0u);
    EXPECT_EQ(util::utf8_length("ABCD"), 4u);
    // Ten bytes, of lengths 1, 3, 4 and 2, make four characters.
    EXPECT_EQ(util::utf8_length("A中😀é"), 4u);
    EXPECT_EQ(util::utf8_length("\x80\x80"), 2u);      // two lone continuation bytes, two U+FFFD when shown
    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // the escape before it.
    EXPECT_EQ(util::utf8_length("a\xE4\xB8" "b"), 3u);  // a cut sequence counts once
}

TEST(Utf8Prefix, NeverCutsACharacter) {
    EXPECT_EQ(util::utf8_prefix("Technology", 4), "Tech");
    EXPECT_EQ(util::utf8_prefix("能源股份", 2), "能源");
    EXPECT_EQ(util::utf8_prefix("a😀b", 2), "a😀");
    EXPECT_EQ(util::utf8_prefix("ab", 5), "ab");
    EXPECT_EQ(util::utf8_prefix("ab", 0), "");
    // The cut sequence E4 B8 is the first character and x the second. The prefix keeps the invalid
    // bytes as they are; no replacement character is put in.
    EXPECT_EQ(util::utf8_prefix("\xE4\xB8xyz", 2), "\xE4\xB8x");
}

TEST(PopBackUtf8, RemovesOneCharacter) {
    const struct {
        std::string text, after;
    } cases[] = {{"", ""}, {"a", ""}, {"ab", "a"}, {"a中", "a"}, {"😀", ""}, {"x😀", "x"}, {"é", ""},
                 {"a\x80", "a"}};  // an ill-formed tail loses one byte
    for (const auto& c : cases) {
        // The table is const and the call shortens its argument in place, so each case works on a
        // copy.
        std::string text = c.text;
        util::pop_back_utf8(text);
        EXPECT_EQ(text, c.after) << c.text;
    }
}

}  // namespace
