#include "model/row_map.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace model {

const SymbolRow* RowMap::find(std::string_view sym) const {
    const auto entry = index_.find(sym);
    return entry == index_.end() ? nullptr : &rows_[entry->second];
}

const SymbolRow& RowMap::at(std::string_view sym) const {
    const SymbolRow* row = find(sym);
    if (row == nullptr) throw std::out_of_range("no row for symbol " + std::string(sym));
    return *row;
}

std::size_t RowMap::capacity() const noexcept { return std::min(rows_.capacity(), index_.max_load()); }

void RowMap::reserve(std::size_t rows) {
    if (rows > rows_.capacity()) rows_.reserve(rows);
    // The index's reserve sets its size exactly, smaller too: only ever ask it to grow.
    if (rows > index_.max_load()) index_.reserve(rows);
}

void RowMap::reserve_more(std::size_t more) {
    const std::size_t needed = rows_.size() + more;
    if (needed > capacity()) reserve(std::max(needed, 2 * rows_.size()));
}

void RowMap::put(std::string&& key, SymbolRow& row) {
    const auto [entry, added] = index_.try_emplace(std::move(key), rows_.size());
    if (!added) {
        std::swap(rows_[entry->second], row);
        return;
    }
    try {
        rows_.push_back(std::move(row));
    } catch (...) {
        index_.erase(entry);
        throw;
    }
}

void RowMap::put(SymbolRow row) {
    std::string key = row.sym;
    put(std::move(key), row);
}

void RowMap::clear() noexcept {
    rows_.clear();
    index_.clear();
}

void RowMap::swap(RowMap& other) noexcept {
    rows_.swap(other.rows_);
    index_.swap(other.index_);
}

bool operator==(const RowMap& a, const RowMap& b) {
    if (a.size() != b.size()) return false;
    return std::all_of(a.begin(), a.end(), [&b](const SymbolRow& row) {
        const SymbolRow* other = b.find(row.sym);
        return other != nullptr && *other == row;
    });
}

}  // namespace model
