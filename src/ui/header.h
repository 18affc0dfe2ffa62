#pragma once

#include "model/scanner_state.h"
#include "tui/buffer.h"
#include "ui/sector_groups.h"

namespace ui {

// Working memory of the header that the frame drawer keeps from one frame to the next, so that
// the figures allocate nothing once it has grown to the data's size.
struct HeaderScratch {
    SectorGroups sectors;
};

// The header panel: title, version, connection, breadth, sectors, dollar leaders, new highs.
// Called with the state's lock held.
void draw_header(const model::ScannerState& state, tui::Rect area, tui::Buffer& buffer, HeaderScratch& scratch);
void draw_header(const model::ScannerState& state, tui::Rect area, tui::Buffer& buffer);

}  // namespace ui
