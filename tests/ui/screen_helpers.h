#pragma once
// Helpers for golden screens: find texts in a drawn buffer and build rows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "model/feed_message.h"
#include "tui/buffer.h"

namespace screen {

// Column where the `nth` occurrence (from 0) of `needle` starts on row `y`, if any.
inline std::optional<std::uint16_t> find_column(const tui::Buffer& buffer, std::uint16_t y, std::string_view needle,
                                                std::size_t nth = 0) {
    const tui::Rect area = buffer.area();
    std::string text;
    std::vector<std::uint16_t> column_of_byte;
    for (std::uint16_t x = area.x; x < area.right(); ++x) {
        const std::string_view symbol = buffer.at(x, y).symbol;
        for (std::size_t i = 0; i < symbol.size(); ++i) column_of_byte.push_back(x);
        text += symbol;
    }
    std::size_t from = 0;
    for (std::size_t seen = 0;; ++seen) {
        const std::size_t at = text.find(needle, from);
        if (at == std::string::npos) return std::nullopt;
        if (seen == nth) return column_of_byte[at];
        from = at + 1;
    }
}

// The cell at `offset` columns into the `nth` occurrence of `needle` on row `y` (fails the
// test when absent).
inline const tui::Cell& cell_in(const tui::Buffer& buffer, std::uint16_t y, std::string_view needle,
                                std::uint16_t offset = 0, std::size_t nth = 0) {
    static const tui::Cell missing{"?"};
    const auto column = find_column(buffer, y, needle, nth);
    EXPECT_TRUE(column.has_value()) << "no \"" << needle << "\" on row " << y << ": " << buffer.line_text(y);
    if (!column) return missing;
    return buffer.at(std::uint16_t(*column + offset), y);
}

// Checks colours and attributes of every cell of the `nth` occurrence of `needle` on row `y`.
inline void expect_style(const tui::Buffer& buffer, std::uint16_t y, std::string_view needle, tui::Color fg,
                         tui::Color bg = {}, bool bold = false, bool underlined = false, std::size_t nth = 0) {
    const auto column = find_column(buffer, y, needle, nth);
    ASSERT_TRUE(column.has_value()) << "no \"" << needle << "\" on row " << y << ": " << buffer.line_text(y);
    const std::uint16_t width = std::uint16_t(tui::text_width(needle));
    for (std::uint16_t x = *column; x < *column + width; ++x) {
        const tui::Cell& cell = buffer.at(x, y);
        EXPECT_EQ(cell.fg, fg) << "\"" << needle << "\" column " << x;
        EXPECT_EQ(cell.bg, bg) << "\"" << needle << "\" column " << x;
        EXPECT_EQ(cell.bold, bold) << "\"" << needle << "\" column " << x;
        EXPECT_EQ(cell.underlined, underlined) << "\"" << needle << "\" column " << x;
    }
}

// `content` between two vertical borders, padded to a box `width` columns wide.
inline std::string boxed(std::string_view content, std::size_t width) {
    std::string line = "│";
    line += content;
    const std::size_t used = tui::text_width(content);
    if (used + 2 < width) line.append(width - 2 - used, ' ');
    return line + "│";
}

inline std::string repeat(std::string_view text, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += text;
    return out;
}

inline model::SymbolRow symbol_row(std::string sym, double last) {
    model::SymbolRow row;
    row.sym = std::move(sym);
    row.last = last;
    return row;
}

}  // namespace screen
