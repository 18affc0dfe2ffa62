#include "model/row_map.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <variant>

#include "model/row_fields.h"

namespace model {
namespace {

// Sector numbers that no row uses any more are dropped once there are this many more numbers
// than twice the rows: a feed that keeps renaming sectors cannot make the table grow for ever
// (nor past the 29 bits a number has).
constexpr std::size_t SPARE_SECTORS = 64;

// put_all's lookups keep their room up to this many rows, a large update's worth.
constexpr std::size_t KEPT_LOOKUPS = 4096;

// A text this short is held inside the string itself, on no heap page.
const std::size_t INLINE_TEXT_CHARS = std::string().capacity();

// `now` (the text just put in) moves into `old`'s allocation when it fits there, and `old` takes
// the new allocation away, to be freed with the replaced row. Never allocates. A text held inside
// its string has no allocation to give back and stays where it is.
void move_into_old_room(std::string& now, std::string& old) noexcept {
    if (now.capacity() <= INLINE_TEXT_CHARS || old.capacity() < now.size()) return;
    old.assign(now);
    old.swap(now);
}

// After a row is replaced, its texts are put back where the symbol's texts already were: a burst
// of updates allocates their texts all over the heap, and rows that kept the burst's own texts
// would leave a few live ones on each of its pages, which no trim could give back.
void keep_texts_in_place(SymbolRow& stored, SymbolRow& replaced) noexcept {
    for (const RowField<SymbolRow>& field : SYMBOL_ROW_FIELDS) {
        if (const auto* text = std::get_if<std::string SymbolRow::*>(&field.member)) {
            move_into_old_room(stored.*(*text), replaced.*(*text));
        } else if (const auto* maybe = std::get_if<std::optional<std::string> SymbolRow::*>(&field.member)) {
            std::optional<std::string>& now = stored.*(*maybe);
            std::optional<std::string>& old = replaced.*(*maybe);
            if (now && old) move_into_old_room(*now, *old);
        }
    }
}

ScanFields scan_fields_of(const SymbolRow& row, std::uint32_t sector) {
    ScanFields f;
    f.priced = row.last > 0.0;
    f.has_chg = row.chg.has_value();
    f.chg = row.chg.value_or(0.0);
    f.dvol = row.dvol;
    f.vol = row.vol;
    f.hodc = row.hodc;
    f.sector = sector;
    return f;
}

OrderFields order_fields_of(const SymbolRow& row) { return OrderFields{row.gap.value_or(0.0), row.tc, row.vpm}; }

}  // namespace

const SymbolRow* RowMap::find(std::string_view sym) const {
    const auto entry = index_.find(sym);
    return entry == index_.end() ? nullptr : &rows_[entry->second];
}

const SymbolRow& RowMap::at(std::string_view sym) const {
    const SymbolRow* row = find(sym);
    if (row == nullptr) throw std::out_of_range("no row for symbol " + std::string(sym));
    return *row;
}

std::size_t RowMap::capacity() const noexcept {
    return std::min({rows_.capacity(), scan_.capacity(), order_.capacity(), index_.max_load()});
}

void RowMap::reserve(std::size_t rows) {
    if (rows > rows_.capacity()) rows_.reserve(rows);
    if (rows > scan_.capacity()) scan_.reserve(rows);
    if (rows > order_.capacity()) order_.reserve(rows);
    // The index's reserve sets its size exactly, smaller too: only ever ask it to grow.
    if (rows > index_.max_load()) index_.reserve(rows);
}

std::uint32_t RowMap::sector_of(const SymbolRow& row) {
    if (!row.sector) return ScanFields::NO_SECTOR;
    const auto known = sector_numbers_.find(*row.sector);
    if (known != sector_numbers_.end()) return known->second;
    const auto number = static_cast<std::uint32_t>(sector_texts_.size());
    sector_texts_.push_back(*row.sector);
    try {
        sector_numbers_.emplace(*row.sector, number);
    } catch (...) {
        sector_texts_.pop_back();
        throw;
    }
    return number;
}

void RowMap::replace(std::size_t place, SymbolRow& row, const ScanFields& fields) {
    std::swap(rows_[place], row);
    keep_texts_in_place(rows_[place], row);
    scan_[place] = fields;
    order_[place] = order_fields_of(rows_[place]);
}

void RowMap::store(std::string&& key, SymbolRow& row, const ScanFields& fields) {
    const auto [entry, added] = index_.try_emplace(std::move(key), rows_.size());
    if (!added) {
        replace(entry->second, row, fields);
    } else {
        try {
            rows_.push_back(std::move(row));
            scan_.push_back(fields);
            order_.push_back(order_fields_of(rows_.back()));
        } catch (...) {
            if (rows_.size() > order_.size()) rows_.pop_back();
            if (scan_.size() > order_.size()) scan_.pop_back();
            index_.erase(entry);
            throw;
        }
    }
}

void RowMap::put(std::string&& key, SymbolRow& row) {
    store(std::move(key), row, scan_fields_of(row, sector_of(row)));
    if (sector_texts_.size() > 2 * rows_.size() + SPARE_SECTORS) tidy_sectors();
}

void RowMap::put_all(std::span<std::string> keys, std::span<SymbolRow> rows) {
    constexpr std::size_t NEW = SIZE_MAX;
    // All that may allocate comes before the first row changes: the lookups, the sector texts,
    // and room for the symbols that are new (growing at least twofold).
    lookups_.clear();
    lookups_.reserve(rows.size());
    std::size_t new_symbols = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto entry = index_.find(keys[i]);
        const std::size_t place = entry == index_.end() ? NEW : entry->second;
        lookups_.push_back(Lookup{place, sector_of(rows[i])});
        if (place == NEW) {
            ++new_symbols;
        } else {
            __builtin_prefetch(&rows_[place], 1);
            __builtin_prefetch(&scan_[place], 1);
            __builtin_prefetch(&order_[place], 1);
        }
    }
    const std::size_t needed = rows_.size() + new_symbols;
    if (needed > capacity()) reserve(std::max(needed, 2 * rows_.size()));

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ScanFields fields = scan_fields_of(rows[i], lookups_[i].sector);
        // A symbol new to the map may have come earlier in the same list: store() looks it up again.
        if (lookups_[i].place == NEW) {
            store(std::move(keys[i]), rows[i], fields);
        } else {
            replace(lookups_[i].place, rows[i], fields);
        }
    }
    if (sector_texts_.size() > 2 * rows_.size() + SPARE_SECTORS) tidy_sectors();
    // The lookups of a long list are not kept: their room would stay for good.
    if (lookups_.capacity() > KEPT_LOOKUPS) std::vector<Lookup>().swap(lookups_);
}

void RowMap::put(SymbolRow row) {
    std::string key = row.sym;
    put(std::move(key), row);
}

// Numbers the sector texts afresh from the rows that have them. Runs only after many more texts
// than rows came and went. When memory runs out the old numbers stay, which are still right.
void RowMap::tidy_sectors() noexcept {
    try {
        RowMap fresh;  // only its sector table is used
        std::vector<std::uint32_t> numbers(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i) numbers[i] = fresh.sector_of(rows_[i]);
        for (std::size_t i = 0; i < rows_.size(); ++i) scan_[i].sector = numbers[i];
        sector_texts_.swap(fresh.sector_texts_);
        sector_numbers_.swap(fresh.sector_numbers_);
    } catch (...) {
    }
}

void RowMap::clear() noexcept {
    rows_.clear();
    scan_.clear();
    order_.clear();
    index_.clear();
    sector_texts_.clear();
    sector_numbers_.clear();
}

void RowMap::swap(RowMap& other) noexcept {
    rows_.swap(other.rows_);
    scan_.swap(other.scan_);
    order_.swap(other.order_);
    index_.swap(other.index_);
    sector_texts_.swap(other.sector_texts_);
    sector_numbers_.swap(other.sector_numbers_);
}

bool operator==(const RowMap& a, const RowMap& b) {
    if (a.size() != b.size()) return false;
    return std::all_of(a.begin(), a.end(), [&b](const SymbolRow& row) {
        const SymbolRow* other = b.find(row.sym);
        return other != nullptr && *other == row;
    });
}

}  // namespace model
