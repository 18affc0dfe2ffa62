#include "ui/sector_groups.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <random>

namespace ui {
namespace {

// Few groups in many slots: most texts find theirs at the first slot they look at.
constexpr std::size_t FIRST_SLOTS = 64;
constexpr std::size_t SLOTS_PER_GROUP = 4;

// Odd multipliers drawn once per run.
const std::array<std::uint64_t, 3>& run_seed() {
    static const std::array<std::uint64_t, 3> seed = [] {
        std::array<std::uint64_t, 3> words{};
        try {
            std::random_device device;
            for (std::uint64_t& word : words) word = (std::uint64_t{device()} << 32) ^ device();
        } catch (...) {
            // No entropy source: the clock still differs from run to run.
            const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            words = {now * 0x9e3779b97f4a7c15u, ~now * 0xc2b2ae3d27d4eb4fu, now * 0xff51afd7ed558ccdu};
        }
        for (std::uint64_t& word : words) word |= 1u;
        return words;
    }();
    return seed;
}

}  // namespace

SectorGroups::SectorGroups() : slots_(FIRST_SLOTS, 0u), mask_(FIRST_SLOTS - 1) {
    std::copy(run_seed().begin(), run_seed().end(), seed_);
}

void SectorGroups::clear() {
    groups_.clear();
    keys_.clear();
    std::fill(slots_.begin(), slots_.end(), 0u);
}

void SectorGroups::add_group(std::size_t slot, std::string_view sector, const Key& key, double chg) {
    slots_[slot] = static_cast<std::uint32_t>(groups_.size() + 1);
    groups_.push_back(SectorSum{sector, chg, 1});
    keys_.push_back(key);
    if (groups_.size() * SLOTS_PER_GROUP > slots_.size()) grow();
}

void SectorGroups::grow() {
    slots_.assign(2 * slots_.size(), 0u);
    mask_ = slots_.size() - 1;
    for (std::size_t g = 0; g < keys_.size(); ++g) {
        std::size_t i = slot_of(keys_[g]);
        while (slots_[i] != 0) i = (i + 1) & mask_;
        slots_[i] = static_cast<std::uint32_t>(g + 1);
    }
}

}  // namespace ui
