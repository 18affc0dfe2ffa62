#include <gtest/gtest.h>

#include <string>

#include "util/utf8.h"

namespace {

struct Case {
    std::string bytes;
    bool valid;
};

class Utf8 : public testing::TestWithParam<Case> {};

TEST_P(Utf8, Judges) { EXPECT_EQ(util::is_valid_utf8(GetParam().bytes), GetParam().valid); }

// Long ASCII prefixes put the interesting byte past the eight-byte fast path.
const std::string ASCII = "{\"type\":\"ping\"}0123456789";

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8,
    testing::Values(Case{"", true}, Case{"plain ascii", true}, Case{"caf\xC3\xA9", true},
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
                    Case{"12345678\xFE", false}));

}  // namespace
