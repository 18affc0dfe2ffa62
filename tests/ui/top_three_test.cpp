/*
 * Checks a selector that keeps at most three items against the plain way of getting them: sort
 * everything, take the front. sorted_top is that reference; selected_top feeds the same entries
 * one at a time to a fresh selector and reads back its ids. Fixed lists pin down ties and NaN,
 * then random lists compare the two paths. Both must rank with ui::ranks_above for the comparison
 * to mean anything.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ui/top_three.h"

namespace {

struct Entry {
    int id = 0;
    double key = 0.0;
};

// The first three of a stable descending sort, NaN ranked last.
std::vector<int> sorted_top(std::vector<Entry> entries) {
    // The sort has to be stable: equal keys keep their list order, which stands for arrival order
    // here.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return ui::ranks_above(a.key, b.key); });
    std::vector<int> ids;
    for (std::size_t i = 0; i < entries.size() && i < 3; ++i) ids.push_back(entries[i].id);
    return ids;
}

// Every entry offered; or, with `ask_first`, only those that takes() says it would keep.
std::vector<int> selected_top(const std::vector<Entry>& entries, bool ask_first = false) {
    ui::TopThree<int, double> top;
    for (const Entry& e : entries) {
        // Skipping a refused entry must leave the result unchanged, so both modes are compared
        // with the same reference.
        if (!ask_first || top.takes(e.key)) top.offer(e.id, e.key);
    }
    std::vector<int> ids;
    for (std::size_t i = 0; i < top.size(); ++i) ids.push_back(top.item(i));
    return ids;
}

TEST(TopThree, KeepsTiesInArrivalOrder) {
    // Ids 2 and 4 share the top key 7; of the three entries with key 5, the first to arrive, id 1,
    // takes the last place.
    EXPECT_EQ(selected_top({{1, 5}, {2, 7}, {3, 5}, {4, 7}, {5, 5}}), (std::vector<int>{2, 4, 1}));
    EXPECT_EQ(selected_top({{1, 1}, {2, 1}, {3, 1}, {4, 1}}), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(selected_top({{1, 2}}), (std::vector<int>{1}));
    EXPECT_EQ(selected_top({}), (std::vector<int>{}));
}

TEST(TopThree, NotANumberRanksLast) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(selected_top({{1, nan}, {2, -1}, {3, nan}, {4, 0}}), (std::vector<int>{4, 2, 1}));
}

// Same answer as sorting the whole list, over random lists with many ties, some NaN and both
// infinities.
TEST(TopThree, AgreesWithStableSort) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> size(0, 12);
    std::uniform_int_distribution<int> value(-5, 5);
    const double inf = std::numeric_limits<double>::infinity();
    for (int round = 0; round < 5000; ++round) {
        std::vector<Entry> entries;
        const int n = size(rng);
        for (int i = 0; i < n; ++i) {
            const int v = value(rng);
            // Eleven drawn values over up to twelve entries make ties frequent. Drawing 4 gives
            // NaN, 5 and -5 the infinities, so special keys tie with each other too.
            const double key = v == 4 ? std::numeric_limits<double>::quiet_NaN() : v == 5 ? inf : v == -5 ? -inf : double(v);
            entries.push_back({i, key});
        }
        ASSERT_EQ(selected_top(entries), sorted_top(entries)) << "round " << round;
        ASSERT_EQ(selected_top(entries, true), sorted_top(entries)) << "round " << round;
    }
}

}  // namespace
