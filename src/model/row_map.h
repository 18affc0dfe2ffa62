#pragma once
// The rows of the scanner state by symbol: one array, in the order in which each symbol first
// came, a hash index from symbol to place, and beside the rows the numbers every frame reads of
// them, packed so that a pass over 10,000 rows reads well under a megabyte.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "model/feed_message.h"
#include "model/symbol_hash.h"

namespace model {

// The fields of one row that the header and the views' filters read on every frame, with the
// keys of the busiest views, in half a cache line: the frame's two passes over 10,000 rows read
// 320 KB. An absent `chg` reads 0 with `has_chg` false; `priced` is whether the last price is
// above 0; the sector text is a number that the map gives out, equal for equal texts
// (RowMap::sector_text).
struct alignas(32) ScanFields {
    static constexpr std::uint32_t NO_SECTOR = (std::uint32_t{1} << 29) - 1;

    double chg = 0.0;
    double dvol = 0.0;
    std::int64_t vol = 0;
    std::uint32_t hodc = 0;
    std::uint32_t sector : 29 = NO_SECTOR;
    std::uint32_t has_chg : 1 = 0;
    std::uint32_t priced : 1 = 0;
};
static_assert(sizeof(ScanFields) == 32);

// The keys that only some views order by, beside the scan fields; an absent `gap` reads 0.
struct OrderFields {
    double gap = 0.0;
    std::int64_t tc = 0;
    std::int64_t vpm = 0;
};

class RowMap {
public:
    using const_iterator = std::vector<SymbolRow>::const_iterator;

    // Every row, in the order in which each symbol first came; an entry's key is its `sym`.
    const_iterator begin() const noexcept { return rows_.begin(); }
    const_iterator end() const noexcept { return rows_.end(); }
    std::size_t size() const noexcept { return rows_.size(); }
    bool empty() const noexcept { return rows_.empty(); }
    // The row at `place` in that order, and the scan and order fields of every row in the same
    // order.
    const SymbolRow& row(std::size_t place) const { return rows_[place]; }
    std::span<const ScanFields> scan() const noexcept { return scan_; }
    std::span<const OrderFields> order_fields() const noexcept { return order_; }

    // The row of `sym`, or nullptr.
    const SymbolRow* find(std::string_view sym) const;
    bool contains(std::string_view sym) const { return find(sym) != nullptr; }
    // The row of `sym`; throws std::out_of_range when there is none.
    const SymbolRow& at(std::string_view sym) const;

    // Sector numbers run from 0 to below sector_count(); a number may outlive the rows that had
    // its text (until the map next tidies its sectors).
    std::size_t sector_count() const noexcept { return sector_texts_.size(); }
    std::string_view sector_text(std::uint32_t sector) const { return sector_texts_[sector]; }

    // Rows it can hold before it must allocate.
    std::size_t capacity() const noexcept;
    // Room for `rows` rows in all; never shrinks.
    void reserve(std::size_t rows);
    // Stores `row` under `key`, a copy of its `sym`. A new symbol takes `key` and goes after every
    // other row. A symbol already there keeps its place and has its row replaced whole; `row` is
    // left holding the memory to be given back, to be freed where the caller chooses (a new text
    // that fits where the old one was is copied there), and `key` is left unused.
    void put(std::string&& key, SymbolRow& row);
    // The same, with the key copied from the row and the replaced row dropped.
    void put(SymbolRow row);
    // put() for each row in turn, keys[i] being rows[i]'s key: every row, or none when memory
    // runs out. Looks every symbol up first, so that the memory of the rows it replaces is
    // fetched all at once rather than row by row, and makes room only for the new symbols.
    void put_all(std::span<std::string> keys, std::span<SymbolRow> rows);

    // Empties the map and keeps its capacity.
    void clear() noexcept;
    void swap(RowMap& other) noexcept;

    // The same symbols with equal rows, whatever their order.
    friend bool operator==(const RowMap& a, const RowMap& b);

private:
    // What put_all learns of a row before it changes anything: where it goes, and its sector.
    struct Lookup {
        std::size_t place;
        std::uint32_t sector;
    };

    std::uint32_t sector_of(const SymbolRow& row);
    void replace(std::size_t place, SymbolRow& row, const ScanFields& fields);
    // Adds or replaces one row whose scan fields are known. Never tidies the sectors, which
    // would renumber the ones that put_all has looked up.
    void store(std::string&& key, SymbolRow& row, const ScanFields& fields);
    void tidy_sectors() noexcept;

    std::vector<SymbolRow> rows_;
    std::vector<ScanFields> scan_;  // beside rows_, same order
    std::vector<OrderFields> order_;  // the same
    boost::unordered_flat_map<std::string, std::size_t, SymbolHash, std::equal_to<>> index_;
    std::vector<Lookup> lookups_;  // put_all's, kept for their memory
    std::vector<std::string> sector_texts_;  // by sector number
    boost::unordered_flat_map<std::string, std::uint32_t, SymbolHash, std::equal_to<>> sector_numbers_;
};

}  // namespace model
