/*
 * Divides a rectangle into stacked ones of the same width, one per constraint and in the same
 * order. Fixed lengths claim rows before any Min does, wherever they stand in the list. One
 * running count of free rows keeps the total within the area's height.
 */
#include <algorithm>

#include "tui/widgets.h"

namespace tui {

std::vector<Rect> split_vertical(Rect area, std::span<const Constraint> constraints) {
    std::vector<std::uint16_t> heights(constraints.size(), 0);
    std::uint32_t left = area.height;

    // Fixed lengths first, in order, while rows last.
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        if (constraints[i].kind != Constraint::Kind::Length) continue;
        heights[i] = static_cast<std::uint16_t>(std::min<std::uint32_t>(constraints[i].value, left));
        left -= heights[i];
    }
    // Then each Min its minimum, in order, and the rest shared evenly (the first ones get the remainder).
    std::size_t mins = 0;
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        if (constraints[i].kind != Constraint::Kind::Min) continue;
        ++mins;
        heights[i] = static_cast<std::uint16_t>(std::min<std::uint32_t>(constraints[i].value, left));
        left -= heights[i];
    }
    // With no Min, the spare rows stay unassigned below the last rectangle.
    if (mins > 0) {
        // Height 10 with Length 3, Min 1, Min 1: 5 rows are left, share 2 and extra 1, so the
        // heights are 3, 4, 3.
        const std::uint32_t share = left / std::uint32_t(mins);
        std::uint32_t extra = left % std::uint32_t(mins);
        for (std::size_t i = 0; i < constraints.size(); ++i) {
            if (constraints[i].kind != Constraint::Kind::Min) continue;
            heights[i] = static_cast<std::uint16_t>(heights[i] + share + (extra > 0 ? 1 : 0));
            if (extra > 0) --extra;
        }
    }

    std::vector<Rect> rects;
    rects.reserve(constraints.size());
    std::uint16_t y = area.y;
    // A constraint that got no rows still yields a rectangle, of height 0, so results match
    // constraints by index.
    for (std::uint16_t height : heights) {
        rects.push_back(Rect{area.x, y, area.width, height});
        y = static_cast<std::uint16_t>(y + height);
    }
    return rects;
}

}  // namespace tui
