// Number texts become exactly the double that std::from_chars gives, and keep the rule on their
// exponent.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/json_number.h"

namespace model {
namespace {

std::string random_number_text(std::mt19937_64& rng) {
    std::string text;
    if (rng() % 2) text += '-';
    const int whole_digits = 1 + static_cast<int>(rng() % 20);
    text += static_cast<char>('1' + rng() % 9);
    for (int i = 1; i < whole_digits; ++i) text += static_cast<char>('0' + rng() % 10);
    if (rng() % 3 == 0) text = text.substr(0, text.size() - whole_digits) + "0";
    if (rng() % 2) {
        text += '.';
        const int fraction_digits = 1 + static_cast<int>(rng() % 20);
        for (int i = 0; i < fraction_digits; ++i) text += static_cast<char>('0' + rng() % 10);
    }
    if (rng() % 3 == 0) {
        text += (rng() % 2) ? 'e' : 'E';
        const int sign = static_cast<int>(rng() % 3);
        if (sign == 1) text += '-';
        if (sign == 2) text += '+';
        text += std::to_string(rng() % 40);
    }
    return text;
}

TEST(JsonNumber, EqualsFromCharsBitForBit) {
    std::mt19937_64 rng(99);
    for (int i = 0; i < 300000; ++i) {
        const std::string text = random_number_text(rng);
        double expected = 0.0;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), expected);
        ASSERT_EQ(ec, std::errc{}) << text;
        ASSERT_EQ(ptr, text.data() + text.size()) << text;
        const std::optional<double> got = detail::json_number_to_double(text);
        ASSERT_TRUE(got) << text;
        ASSERT_EQ(std::memcmp(&*got, &expected, sizeof expected), 0) << text;
    }
}

TEST(JsonNumber, OutOfRange) {
    EXPECT_FALSE(detail::json_number_to_double("1e400"));
    EXPECT_FALSE(detail::json_number_to_double("-1.8e308"));
    const auto tiny = detail::json_number_to_double("-1e-400");
    ASSERT_TRUE(tiny);
    EXPECT_EQ(*tiny, 0.0);
    EXPECT_TRUE(std::signbit(*tiny));
    EXPECT_EQ(detail::json_number_to_double("9007199254740993"), 9007199254740992.0);
}

TEST(JsonNumber, ExponentRule) {
    struct Case {
        const char* number;
        bool in_range;
    };
    const Case cases[] = {
        {"1", true},
        {"-12.5e3", true},
        {"1e2147483646", true},
        {"1e2147483647", false},
        {"1e+2147483647", false},
        {"-1e-2147483646", true},
        {"-1E-2147483647", false},
        {"10e2147483645", true},
        {"10e2147483646", false},
        {"0.5e-2147483645", true},
        {"0.55e-2147483645", false},
        {"1e+00000000000000000000000000005", true},
        {"0e99999999999", false},
        {"1e-99999999999999999999999999999", false},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::exponent_in_range(c.number), c.in_range) << c.number;
}

// The rule refuses every number that Boost.JSON's own parser refuses for its exponent, where it
// stands at the end of a text and where more text follows it (the parser takes another path
// then), so the exact reader's verdict does not hang on the parser's version.
TEST(JsonNumber, ExponentRuleHoldsTheParsersRefusals) {
    std::vector<std::string> mantissas;
    for (int whole = 1; whole <= 22; ++whole) {
        for (int fraction = 0; fraction <= 22; fraction += 1 + fraction / 4) {
            const std::string digits = std::string(static_cast<std::size_t>(whole), '9');
            mantissas.push_back(fraction == 0 ? digits : digits + "." + std::string(static_cast<std::size_t>(fraction), '9'));
            mantissas.push_back("0." + std::string(static_cast<std::size_t>(whole), '0') + std::string(static_cast<std::size_t>(fraction + 1), '7'));
        }
    }
    const std::string more_text(40, ' ');
    for (const std::string& mantissa : mantissas) {
        for (std::int64_t exponent = 2147483647 - 48; exponent <= 2147483648; ++exponent) {
            for (const char* sign : {"e", "e-"}) {
                const std::string number = mantissa + sign + std::to_string(exponent);
                for (const std::string& after : {std::string(), more_text}) {
                    boost::system::error_code ec;
                    (void)boost::json::parse("[" + number + after + "]", ec);
                    if (ec == boost::json::error::exponent_overflow) {
                        ASSERT_FALSE(detail::exponent_in_range(number)) << number << " followed by " << after.size() << " blanks";
                    }
                }
            }
        }
    }
}

TEST(JsonNumber, MayHoldExponentOf) {
    EXPECT_TRUE(detail::may_hold_exponent_of(R"({"x":1e1234567890})", 10));
    EXPECT_TRUE(detail::may_hold_exponent_of(R"({"x":"0E-0000000001"})", 10));
    EXPECT_FALSE(detail::may_hold_exponent_of(R"({"x":1e123456789})", 10));
    EXPECT_FALSE(detail::may_hold_exponent_of(R"({"e1234567890":"e-1234567890"})", 10));
}

}  // namespace
}  // namespace model
