#pragma once
// The rows of the scanner state by symbol: one array, in the order in which each symbol first
// came, so that a pass over all rows reads memory in order, and a hash index from symbol to place.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "model/feed_message.h"
#include "model/symbol_hash.h"

namespace model {

class RowMap {
public:
    using const_iterator = std::vector<SymbolRow>::const_iterator;

    // Every row, in the order in which each symbol first came; an entry's key is its `sym`.
    const_iterator begin() const noexcept { return rows_.begin(); }
    const_iterator end() const noexcept { return rows_.end(); }
    std::size_t size() const noexcept { return rows_.size(); }
    bool empty() const noexcept { return rows_.empty(); }

    // The row of `sym`, or nullptr.
    const SymbolRow* find(std::string_view sym) const;
    bool contains(std::string_view sym) const { return find(sym) != nullptr; }
    // The row of `sym`; throws std::out_of_range when there is none.
    const SymbolRow& at(std::string_view sym) const;

    // Rows it can hold before it must allocate.
    std::size_t capacity() const noexcept;
    // Room for `rows` rows in all; never shrinks.
    void reserve(std::size_t rows);
    // Room for `more` rows beyond the current ones, growing at least twofold when it grows.
    void reserve_more(std::size_t more);

    // Stores `row` under `key`, a copy of its `sym`. A new symbol takes `key` and goes after every
    // other row. A symbol already there keeps its place and has its row replaced whole; the row it
    // had is left in `row`, to be freed where the caller chooses, and `key` is left unused.
    // Allocates nothing when there is room for one more row (reserve_more).
    void put(std::string&& key, SymbolRow& row);
    // The same, with the key copied from the row and the replaced row dropped.
    void put(SymbolRow row);

    // Empties the map and keeps its capacity.
    void clear() noexcept;
    void swap(RowMap& other) noexcept;

    // The same symbols with equal rows, whatever their order.
    friend bool operator==(const RowMap& a, const RowMap& b);

private:
    std::vector<SymbolRow> rows_;
    boost::unordered_flat_map<std::string, std::size_t, SymbolHash, std::equal_to<>> index_;
};

}  // namespace model
