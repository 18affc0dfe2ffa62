/*
 * Draws a frame from the shared state and gives the page length for scrolling.
 */
#include "main/draw_frame.h"

#include <mutex>

#include "ui/body.h"
#include "ui/header.h"
#include "ui/layout.h"

namespace app {

void draw_frame(model::SharedState& shared, tui::Buffer& buffer, FrameScratch& scratch) {
    const ui::FrameLayout layout = ui::frame_layout(buffer.area());
    // Held across both calls, so that header and body show the same state.
    std::lock_guard lock(shared.mutex);
    ui::draw_header(shared.state, layout.header, buffer, scratch.header);
    ui::draw_body(shared.state, buffer, layout.body.box, scratch.body);
}

std::size_t page_size(std::optional<std::uint16_t> rows) {
    if (!rows) return 20;
    return ui::page_size(*rows);
}

}  // namespace app
