#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/websocket/detail/utf8_checker.hpp>

#include "util/utf8.h"

namespace {

struct Case {
    std::string bytes;
    bool valid;
};

class Utf8 : public testing::TestWithParam<Case> {};

TEST_P(Utf8, Judges) { EXPECT_EQ(util::is_valid_utf8(GetParam().bytes), GetParam().valid); }

// Long ASCII prefixes put the interesting byte past a word or a vector register of ASCII.
const std::string ASCII = "{\"type\":\"ping\"}0123456789";
const std::string BLOCK(63, 'x');  // the next byte ends a block of 64

const std::vector<Case> CASES{Case{"", true}, Case{"plain ascii", true}, Case{"caf\xC3\xA9", true},
                    Case{"\xE6\x9D\xB1\xE4\xBA\xAC", true}, Case{"\xF0\x9F\x98\x80", true},
                    Case{"\xF4\x8F\xBF\xBF", true}, Case{"\xEF\xBF\xBF", true}, Case{ASCII + "\xC3\xA9" + ASCII, true},
                    Case{"1234567\xC3\xA9", true},  // a sequence across the eight-byte boundary
                    Case{std::string("a\0b", 3), true},
                    Case{"\xC3\x28", false},          // bad continuation
                    Case{"\xC0\xAF", false},          // overlong two bytes
                    Case{"\xC1\xBF", false},          // overlong two bytes
                    Case{"\xE0\x80\x80", false},      // overlong three bytes
                    Case{"\xE0\x9F\xBF", false},      // overlong three bytes
                    Case{"\xF0\x8F\xBF\xBF", false},  // overlong four bytes
                    Case{"\xED\xA0\x80", false},      // surrogate
                    Case{"\xED\xBF\xBF", false},      // surrogate
                    Case{"\xF4\x90\x80\x80", false},  // above U+10FFFF
                    Case{"\xF5\x80\x80\x80", false}, Case{"\xFF", false}, Case{"\x80", false},
                    Case{"\xE6\x9D", false},  // cut short
                    Case{ASCII + "\xE6\x9D", false}, Case{ASCII + "\xC3\x28" + ASCII, false},
                    Case{"12345678\xFE", false}, Case{BLOCK + "\xC3\xA9", true},
                    Case{BLOCK + "\xF0\x9F\x98\x80" + BLOCK, true}, Case{BLOCK + "\xC3\x28", false},
                    Case{BLOCK + "x\xE6\x9D", false}, Case{BLOCK + BLOCK + "\xED\xA0\x80", false}};

INSTANTIATE_TEST_SUITE_P(Cases, Utf8, testing::ValuesIn(CASES));

// A plain model: decode one character after another.
bool valid_by_decoding(std::string_view text) {
    while (!text.empty()) {
        const util::Utf8Char c = util::decode_utf8(text);
        if (!c.valid) return false;
        text.remove_prefix(c.length);
    }
    return true;
}

// The WebSocket layer's check of text messages, which sees a message in reads of any size.
bool text_check_accepts(const std::string& bytes, std::size_t first_cut, std::size_t second_cut) {
    boost::beast::websocket::detail::utf8_checker checker;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return checker.write(data, first_cut) && checker.write(data + first_cut, second_cut - first_cut) &&
           checker.write(data + second_cut, bytes.size() - second_cut) && checker.finish();
}

// Every way of cutting the text into three reads gives the verdict of the whole-text check,
// and that is the model's.
void expect_text_check_agrees(const std::string& bytes) {
    const bool valid = valid_by_decoding(bytes);
    ASSERT_EQ(util::is_valid_utf8(bytes), valid) << testing::PrintToString(bytes);
    for (std::size_t first = 0; first <= bytes.size(); ++first) {
        for (std::size_t second = first; second <= bytes.size(); ++second) {
            ASSERT_EQ(text_check_accepts(bytes, first, second), valid)
                << testing::PrintToString(bytes) << " cut at " << first << " and " << second;
        }
    }
}

TEST(WebSocketTextCheck, AgreesWithTheWholeTextCheckHoweverTheReadsCutIt) {
    for (const Case& c : CASES) expect_text_check_agrees(c.bytes);
}

TEST(WebSocketTextCheck, AgreesOnRandomMixesOfLeadAndContinuationBytes) {
    // Leads of every length and their edge values, continuations at both ends, bytes never valid.
    const std::string alphabet = "A\x80\x8F\x90\x9F\xA0\xBF\xC0\xC2\xDF\xE0\xED\xEF\xF0\xF4\xF5\xFF";
    std::mt19937 random(20261217);
    std::uniform_int_distribution<std::size_t> length(1, 9);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes(length(random), ' ');
        for (char& byte : bytes) byte = alphabet[pick(random)];
        expect_text_check_agrees(bytes);
    }
}

TEST(WebSocketTextCheck, StartsEachMessageAfresh) {
    boost::beast::websocket::detail::utf8_checker checker;
    const std::uint8_t cut_short[] = {'a', 0xE6, 0x9D};
    ASSERT_TRUE(checker.write(cut_short, sizeof cut_short));
    EXPECT_FALSE(checker.finish());
    const std::uint8_t ascii[] = {'o', 'k'};
    EXPECT_TRUE(checker.write(ascii, sizeof ascii));
    EXPECT_TRUE(checker.finish());
}

}  // namespace
