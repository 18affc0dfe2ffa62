#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/scanner_state.h"
#include "tui/buffer.h"

namespace ui {

// One sector's change values as the header adds them up.
struct SectorSum {
    double sum = 0.0;
    std::size_t count = 0;
};

// Working memory of the header that the frame drawer keeps from one frame to the next, so that
// the figures allocate nothing once it has grown to the data's size.
struct HeaderScratch {
    std::vector<SectorSum> sums;     // by sector number
    std::vector<std::uint32_t> met;  // sector numbers in the order each was first met
};

// The header panel: title, version, connection, breadth, sectors, dollar leaders, new highs.
// Called with the state's lock held.
void draw_header(const model::ScannerState& state, tui::Rect area, tui::Buffer& buffer, HeaderScratch& scratch);
void draw_header(const model::ScannerState& state, tui::Rect area, tui::Buffer& buffer);

}  // namespace ui
