#pragma once

#include <cstddef>
#include <optional>

#include "model/scanner_state.h"
#include "tui/buffer.h"

namespace app {

inline constexpr std::uint16_t HEADER_HEIGHT = 6;

// Splits the buffer's area into the 6-row header and the body, locks the state and draws both.
// The caller must not hold the lock.
void draw_frame(model::SharedState& shared, tui::Buffer& buffer);

// Number of table data rows visible in a terminal `rows` high; 20 when the size is unknown.
std::size_t page_size(std::optional<std::uint16_t> rows);

}  // namespace app
