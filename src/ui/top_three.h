#pragma once
// The first three entries of a stable sort, largest key first, without sorting the whole list.

#include <array>
#include <cmath>
#include <cstddef>
#include <type_traits>

namespace ui {

// Descending order on keys; a NaN key ranks below every number and equal to other NaNs, so the
// order stays a strict weak ordering whatever the data.
template <typename Key>
bool ranks_above(Key a, Key b) {
    if constexpr (std::is_floating_point_v<Key>) {
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
    }
    return a > b;
}

// Collects items in their order of arrival and keeps the three that a stable descending sort
// would put first: an item goes after every kept item that it does not rank above.
template <typename Item, typename Key>
class TopThree {
public:
    // Out of line: most items are turned away by takes(), and a loop that calls this stays small.
    [[gnu::noinline]] void offer(Item item, Key key) {
        std::size_t pos = size_;
        while (pos > 0 && ranks_above(key, keys_[pos - 1])) --pos;
        if (pos >= CAPACITY) return;
        const std::size_t last = size_ < CAPACITY ? size_ : CAPACITY - 1;
        for (std::size_t i = last; i > pos; --i) {
            items_[i] = items_[i - 1];
            keys_[i] = keys_[i - 1];
        }
        items_[pos] = item;
        keys_[pos] = key;
        if (size_ < CAPACITY) ++size_;
        open_ = size_ < CAPACITY || is_nan(keys_[CAPACITY - 1]);
    }

    // Whether offer(item, key) would keep the item: a test that most items fail, cheaper than
    // offer. Once three numbers are kept, one comparison (a NaN key compares false, as it ranks
    // below them); the loops over every row make two of these tests a row.
    bool takes(Key key) const {
        if (!open_) return key > keys_[CAPACITY - 1];
        return size_ < CAPACITY || ranks_above(key, keys_[CAPACITY - 1]);
    }

    std::size_t size() const { return size_; }
    const Item& item(std::size_t i) const { return items_[i]; }
    Key key(std::size_t i) const { return keys_[i]; }

private:
    static constexpr std::size_t CAPACITY = 3;
    std::array<Item, CAPACITY> items_{};
    std::array<Key, CAPACITY> keys_{};
    std::size_t size_ = 0;
    bool open_ = true;  // fewer than three kept, or the third is NaN: takes() asks ranks_above

    static bool is_nan(Key key) {
        if constexpr (std::is_floating_point_v<Key>) return std::isnan(key);
        return false;
    }
};

}  // namespace ui
