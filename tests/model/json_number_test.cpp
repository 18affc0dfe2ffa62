// Number texts beyond the range of a double, and the rule on every number's exponent.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "model/json_number.h"

namespace model {
namespace {

// Too large for a double: no value. Too small: a zero of the number's sign.
TEST(JsonNumber, OutOfRange) {
    for (const char* large : {"1e400", "-1.8e308", "0.001e400", "-123456789e301", "17976931348623159e293"}) {
        EXPECT_FALSE(detail::json_number_to_double(large)) << large;
    }
    for (const char* small : {"1e-400", "-1e-400", "0.0000001e-400", "123e-500", "-1000e-330", "2e-324"}) {
        const std::optional<double> zero = detail::json_number_to_double(small);
        ASSERT_TRUE(zero) << small;
        EXPECT_EQ(*zero, 0.0) << small;
        EXPECT_EQ(std::signbit(*zero), small[0] == '-') << small;
    }
    EXPECT_EQ(detail::json_number_to_double("9007199254740993"), 9007199254740992.0);
    EXPECT_EQ(detail::json_number_to_double("5e-324"), 5e-324);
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
