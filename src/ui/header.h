#pragma once

#include "model/scanner_state.h"
#include "tui/buffer.h"

namespace ui {

// The header panel: title, version, connection, breadth, sectors, dollar leaders, new highs.
// Called with the state's lock held.
void draw_header(const model::ScannerState& state, tui::Rect area, tui::Buffer& buffer);

}  // namespace ui
