// Sector grouping against a plain map from text to sum and count, on texts that share their
// first and last eight bytes, differ only in the middle, or in length alone.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ui/sector_groups.h"

namespace {

struct Sum {
    double sum = 0.0;
    std::size_t count = 0;
};

TEST(SectorGroups, GroupsByExactBytesInOrderOfFirstMeeting) {
    std::mt19937 rng(99);
    const std::string alphabet{'a', 'b', '\0', '\xc3'};
    ui::SectorGroups groups;  // reused, as a frame reuses it
    for (int round = 0; round < 200; ++round) {
        // Texts from a few stems: lengths 0 to 40, equal ends with different middles.
        std::vector<std::string> texts;
        for (int i = 0; i < 1 + round % 60; ++i) {
            std::string text = rng() % 2 ? "Consumer" : "";
            const std::size_t extra = rng() % 25;
            for (std::size_t c = 0; c < extra; ++c) text += alphabet[rng() % alphabet.size()];
            if (rng() % 2) text += "Cyclical";
            texts.push_back(std::move(text));
        }
        std::map<std::string, Sum> expected;
        std::vector<std::string> first_met;
        groups.clear();
        for (int i = 0; i < 500; ++i) {
            const std::string& text = texts[rng() % texts.size()];
            const double chg = static_cast<double>(rng() % 21) - 10.0;
            groups.add(text, chg);
            auto [entry, added] = expected.try_emplace(text);
            if (added) first_met.push_back(text);
            entry->second.sum += chg;
            entry->second.count += 1;
        }
        ASSERT_EQ(groups.groups().size(), first_met.size()) << "round " << round;
        for (std::size_t g = 0; g < first_met.size(); ++g) {
            const ui::SectorSum& got = groups.groups()[g];
            ASSERT_EQ(std::string(got.sector), first_met[g]) << "round " << round << " group " << g;
            EXPECT_EQ(got.sum, expected[first_met[g]].sum);
            EXPECT_EQ(got.count, expected[first_met[g]].count);
        }
    }
}

}  // namespace
