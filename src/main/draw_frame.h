#pragma once

#include <cstddef>
#include <optional>

#include "model/scanner_state.h"
#include "model/views.h"
#include "tui/buffer.h"
#include "ui/body.h"
#include "ui/header.h"

namespace app {

// Working memory of the frame drawer, kept from one frame to the next so that a frame allocates
// nothing for its figures and its view once warm.
struct FrameScratch {
    ui::HeaderScratch header;
    ui::BodyScratch body;
};

// Splits the buffer's area into the header and the body (ui/layout.h), locks the state and draws both.
// The caller must not hold the lock.
void draw_frame(model::SharedState& shared, tui::Buffer& buffer, FrameScratch& scratch);

// Number of table data rows visible in a terminal `rows` high (ui::page_size); 20 when the size
// is unknown.
std::size_t page_size(std::optional<std::uint16_t> rows);

}  // namespace app
