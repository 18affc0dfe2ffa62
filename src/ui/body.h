#pragma once

#include <cstddef>

#include "model/feed_message.h"
#include "model/scanner_state.h"
#include "model/views.h"
#include "tui/buffer.h"
#include "tui/widgets.h"

namespace ui {

// The body box: tab bar, empty line, the current tab's table window, key-help footer.
// Called with the state's lock held; `scratch` is the view's working memory, kept by the caller.
void draw_body(const model::ScannerState& state, tui::Buffer& buffer, tui::Rect area, model::ViewScratch& scratch);
void draw_body(const model::ScannerState& state, tui::Buffer& buffer, tui::Rect area);

tui::Row symbol_table_row(const model::SymbolRow& row, std::size_t k);
tui::Row ah_table_row(const model::AhRow& row, std::size_t k);
void draw_footer(std::size_t scroll, std::size_t count, tui::Buffer& buffer, tui::Rect area);

}  // namespace ui
