#pragma once

#include <cstddef>
#include <string>

#include "model/feed_message.h"
#include "model/scanner_state.h"
#include "model/views.h"
#include "tui/buffer.h"
#include "tui/widgets.h"

namespace ui {

// Working memory of the body that the caller keeps from one frame to the next: the view's, and
// the table, whose rows and texts each frame sets in place.
struct BodyScratch {
    model::ViewScratch view;
    tui::Table table;
    std::string number;  // a cell's number, built before it is placed in its cell
};

// The body box: tab bar, empty line, the current tab's table window, key-help footer.
// Called with the state's lock held; `scratch` is kept by the caller.
void draw_body(const model::ScannerState& state, tui::Buffer& buffer, tui::Rect area, BodyScratch& scratch);
void draw_body(const model::ScannerState& state, tui::Buffer& buffer, tui::Rect area);

tui::Row symbol_table_row(const model::SymbolRow& row, std::size_t k);
tui::Row ah_table_row(const model::AhRow& row, std::size_t k);
void draw_footer(std::size_t scroll, std::size_t count, tui::Buffer& buffer, tui::Rect area);

}  // namespace ui
