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
    std::string text;  // a cell's text, built before it is placed in its cell
};

// The body box: tab bar, empty line, the current tab's table window, key-help footer.
// Called with the state's lock held; `scratch` is kept by the caller.
void draw_body(const model::ScannerState& state, tui::Buffer& buffer, tui::Rect area, BodyScratch& scratch);
void draw_body(const model::ScannerState& state, tui::Buffer& buffer, tui::Rect area);

// The cells of one row of the regular or the after-hours table, with the stripe of window
// position `k`, set in place in `out` (its texts keep their memory); `text` is working memory.
void set_symbol_table_row(tui::Row& out, const model::SymbolRow& row, std::size_t k, std::string& text);
void set_ah_table_row(tui::Row& out, const model::AhRow& row, std::size_t k, std::string& text);
// The key help and the row position: `scroll` is the state's, `count` the rows of the tab's list.
void draw_footer(std::size_t scroll, std::size_t count, tui::Buffer& buffer, tui::Rect area);

}  // namespace ui
