// Number texts become exactly the double that std::from_chars gives.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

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
        const std::optional<double> got = detail::json_number_to_double(text, expected);
        ASSERT_TRUE(got) << text;
        ASSERT_EQ(std::memcmp(&*got, &expected, sizeof expected), 0) << text;
    }
}

TEST(JsonNumber, OutOfRange) {
    EXPECT_FALSE(detail::json_number_to_double("1e400", INFINITY));
    EXPECT_FALSE(detail::json_number_to_double("-1.8e308", -INFINITY));
    const auto tiny = detail::json_number_to_double("-1e-400", -0.0);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(*tiny, 0.0);
    EXPECT_TRUE(std::signbit(*tiny));
    EXPECT_EQ(detail::json_number_to_double("9007199254740993", 9007199254740992.0), 9007199254740992.0);
}

}  // namespace
}  // namespace model
