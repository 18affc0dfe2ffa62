#include "main/draw_frame.h"

#include <array>
#include <mutex>

#include "tui/widgets.h"
#include "ui/body.h"
#include "ui/header.h"

namespace app {

void draw_frame(model::SharedState& shared, tui::Buffer& buffer, FrameScratch& scratch) {
    static constexpr std::array constraints{tui::Constraint::length(HEADER_HEIGHT), tui::Constraint::min(0)};
    const auto areas = tui::split_vertical(buffer.area(), constraints);
    std::lock_guard lock(shared.mutex);
    ui::draw_header(shared.state, areas[0], buffer, scratch.header);
    ui::draw_body(shared.state, buffer, areas[1], scratch.view);
}

std::size_t page_size(std::optional<std::uint16_t> rows) {
    // Header (6) + body borders (2) + tab bar, empty line, table header, footer (4).
    static constexpr std::uint16_t CHROME_ROWS = 12;
    if (!rows) return 20;
    return *rows >= CHROME_ROWS ? std::size_t(*rows - CHROME_ROWS) : 0;
}

}  // namespace app
