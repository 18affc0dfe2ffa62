/*
 * Compares the formatters and the colour chooser of ui/format.h with exact expected results. A
 * table pairs a formatter with an input and its text, and one loop runs it; separate tests take
 * integer extremes, non-finite values, the largest doubles and the colours. The fixed-point
 * formatter is held against the C library's printf, first on a few chosen values, then on about
 * half a million. The tests share only constants, so they can run in any order.
 */
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/format.h"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One row of the table: format(input) must return exactly expected. The name serves only the
// failure message.
struct TextCase {
    const char* name;
    std::string (*format)(double);
    double input;
    const char* expected;
};

// Gives format_count, which takes a 64-bit integer, the signature the table needs. The cast is
// exact for the whole numbers used there. The integer maximum can't come this way: as a double it
// rounds up to 2^63, which no longer fits the integer type.
std::string count_of(double n) { return ui::format_count(static_cast<std::int64_t>(n)); }

// Rounding is to nearest, ties to even, on the binary value: 2.5 -> 2 and 1.25 -> 1.2 are
// exact ties; 0.125 (exact) -> 0.12; 2.675 is stored below the tie and gives 2.67.
const TextCase TEXT_CASES[] = {
    {"price zero", ui::format_price, 0.0, "-"},
    {"price negative zero", ui::format_price, -0.0, "-"},
    {"price one", ui::format_price, 1.0, "1.00"},
    {"price two decimals", ui::format_price, 182.4, "182.40"},
    {"price stored below tie", ui::format_price, 2.675, "2.67"},
    {"price below one", ui::format_price, 0.43121, "0.4312"},
    {"price rounds up to one", ui::format_price, 0.99999, "1.0000"},
    {"price negative half", ui::format_price, -0.5, "-0.5000"},
    {"price negative", ui::format_price, -2.5, "-2.5000"},
    {"price tiny negative", ui::format_price, -0.00001, "-0.0000"},
    {"price large, no exponent", ui::format_price, 1e20, "100000000000000000000.00"},
    {"price tiny, no exponent", ui::format_price, 1e-10, "0.0000"},
    {"percent", ui::format_percent, 3.21, "+3.2%"},
    {"percent zero", ui::format_percent, 0.0, "+0.0%"},
    {"percent negative zero", ui::format_percent, -0.0, "+0.0%"},
    {"percent rounds to zero from below", ui::format_percent, -0.04, "-0.0%"},
    {"percent negative", ui::format_percent, -1.5, "-1.5%"},
    {"percent exact tie to even", ui::format_percent, 0.125 * 2, "+0.2%"},
    {"percent large", ui::format_percent, 12345.67, "+12345.7%"},
    {"count small", count_of, 950, "950"},
    {"count negative", count_of, -3, "-3"},
    {"count large negative", count_of, -5'000'000, "-5000000"},
    {"count 999", count_of, 999, "999"},
    {"count 1000", count_of, 1'000, "1K"},
    {"count 1500 tie to even", count_of, 1'500, "2K"},
    {"count 2500 tie to even", count_of, 2'500, "2K"},
    {"count thousands", count_of, 457'000, "457K"},
    {"count 999999", count_of, 999'999, "1000K"},
    {"count million", count_of, 1'000'000, "1.0M"},
    {"count millions", count_of, 12'300'000, "12.3M"},
    {"count 1250000 tie to even", count_of, 1'250'000, "1.2M"},
    {"dollars small", ui::format_dollars, 950.0, "$950"},
    {"dollars negative", ui::format_dollars, -12.0, "$-12"},
    {"dollars zero", ui::format_dollars, 0.0, "$0"},
    {"dollars negative zero", ui::format_dollars, -0.0, "$0"},
    {"dollars rounds up", ui::format_dollars, 999.6, "$1000"},
    {"dollars half tie to even", ui::format_dollars, 0.5, "$0"},
    {"dollars thousand", ui::format_dollars, 1'000.0, "$1K"},
    {"dollars thousands", ui::format_dollars, 731'000.0, "$731K"},
    {"dollars million", ui::format_dollars, 48'200'000.0, "$48.2M"},
    {"dollars 1250000 tie to even", ui::format_dollars, 1'250'000.0, "$1.2M"},
    {"dollars 1350000, stored above the tie", ui::format_dollars, 1'350'000.0, "$1.4M"},
    {"dollars large, no exponent", ui::format_dollars, 1e18, "$1000000000000.0M"},
};

TEST(Format, TextsOfNumbers) {
    for (const TextCase& c : TEXT_CASES) {
        // EXPECT lets the remaining rows run after a mismatch.
        EXPECT_EQ(c.format(c.input), c.expected) << c.name;
    }
}

TEST(Format, CountExtremesAreWholeTexts) {
    // Negative counts are written in full. The magnitude of this one doesn't fit in std::int64_t,
    // so negating it first would overflow.
    EXPECT_EQ(ui::format_count(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    // 9223372036854775807 / 1e6 is 9223372036854.775807, which gives .8 at one decimal.
    EXPECT_EQ(ui::format_count(std::numeric_limits<std::int64_t>::max()), "9223372036854.8M");
}

// Not numbers and infinities give short texts without crashing.
TEST(Format, NonFiniteValues) {
    EXPECT_EQ(ui::format_price(NaN), "NaN");
    EXPECT_EQ(ui::format_price(INF), "inf");
    EXPECT_EQ(ui::format_price(-INF), "-inf");
    // NaN takes no plus sign, while positive infinity does.
    EXPECT_EQ(ui::format_percent(NaN), "NaN%");
    EXPECT_EQ(ui::format_percent(INF), "+inf%");
    EXPECT_EQ(ui::format_percent(-INF), "-inf%");
    EXPECT_EQ(ui::format_dollars(NaN), "$NaN");
    EXPECT_EQ(ui::format_dollars(INF), "$inf");
    EXPECT_EQ(ui::format_dollars(-INF), "$-inf");
    // NaN is neither above nor below zero, so it gets the neutral colour.
    EXPECT_EQ(ui::change_color(NaN), tui::colors::WHITE);
}

TEST(Format, LargestValuesHaveAllTheirDigits) {
    const double max = std::numeric_limits<double>::max();
    const std::string price = ui::format_price(max);
    // The largest double is about 1.797e308: 309 whole digits, then ".00".
    EXPECT_EQ(price.size(), 309u + 3u);
    EXPECT_EQ(price.substr(0, 6), "179769");
    EXPECT_EQ(price.substr(price.size() - 3), ".00");
    // One character for the minus, 309 digits, then ".0000".
    EXPECT_EQ(ui::format_price(-max).size(), 1u + 309u + 5u);  // below 1: four decimals
}

TEST(Format, FixedMatchesPrintf) {
    // A mix of exact ties and near ties: 0.25 at one decimal is a true tie and gives 0.2, while
    // 1.005 is stored just below its tie and gives 1.00.
    const double values[] = {0.05, 0.15, 0.25, 0.35, 1.005, 2.5, 3.5, -2.5, 1e15 + 0.5, 123.456789, 0.1 + 0.2};
    for (double v : values) {
        for (int decimals : {0, 1, 2, 4}) {
            char expected[64];
            std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
            EXPECT_EQ(ui::format_fixed(v, decimals), expected) << v << " " << decimals;
        }
    }
}

// Prices, changes and counts of every size the table shows, with values on and next to the
// halves where rounding is hardest, against printf.
TEST(Format, FixedMatchesPrintfOverManyValues) {
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937_64 random(20261216);
    // Drawing the exponent, not the value, gives each power of ten from 1e-6 to 1e12 an equal
    // share.
    std::uniform_real_distribution<double> exponent(-6.0, 12.0);
    std::uniform_int_distribution<int> sign(0, 1);
    std::vector<double> values;
    for (int i = 0; i < 200'000; ++i) {
        const double v = std::pow(10.0, exponent(random));
        values.push_back(sign(random) == 0 ? v : -v);
    }
    for (int k = 0; k < 20'000; ++k) {
        for (double scale : {1.0, 10.0, 100.0, 10'000.0}) {
            // The scales match the 0, 1, 2 and 4 decimals tested below. With k = 12 and scale 100
            // this is 0.125, an exact tie at two decimals.
            const double half = (k + 0.5) / scale;
            // The nearest doubles on either side must round away from the tie, down and up.
            values.insert(values.end(), {half, std::nextafter(half, 0.0), std::nextafter(half, 1e300), -half});
        }
    }
    values.insert(values.end(), {999'999'999.99995, 1e9, -1e9, 1e9 - 0.5, 4.9e-324, 0.00005, 0.5, 1.5});
    char expected[400];
    for (double v : values) {
        for (int decimals : {0, 1, 2, 4}) {
            std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
            // ASSERT stops at the first mismatch instead of printing up to two million. Hexfloat
            // shows the exact stored value.
            ASSERT_EQ(ui::format_fixed(v, decimals), expected) << std::hexfloat << v << " " << decimals;
        }
    }
}

TEST(Format, ChangeColour) {
    EXPECT_EQ(ui::change_color(0.01), tui::colors::GREEN);
    EXPECT_EQ(ui::change_color(-0.01), tui::colors::RED);
    EXPECT_EQ(ui::change_color(0.0), tui::colors::WHITE);
    // Negative zero compares equal to zero, so its sign must not turn it red.
    EXPECT_EQ(ui::change_color(-0.0), tui::colors::WHITE);
    EXPECT_EQ(ui::change_color(INF), tui::colors::GREEN);
    EXPECT_EQ(ui::change_color(-INF), tui::colors::RED);
}

}  // namespace
