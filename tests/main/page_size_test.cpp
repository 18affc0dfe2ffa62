#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "input/handle_key.h"
#include "main/draw_frame.h"
#include "model/scanner_state.h"

namespace {

// The page is the number of table rows that can be seen: the screen less the header (6),
// the body's borders (2), tab bar, empty line, table header and footer (4).
TEST(PageSize, CountsVisibleTableRows) {
    EXPECT_EQ(app::page_size(std::nullopt), 20u);
    EXPECT_EQ(app::page_size(0), 0u);
    EXPECT_EQ(app::page_size(10), 0u);
    EXPECT_EQ(app::page_size(11), 0u);
    EXPECT_EQ(app::page_size(12), 0u);
    EXPECT_EQ(app::page_size(13), 1u);
    EXPECT_EQ(app::page_size(30), 18u);
    EXPECT_EQ(app::page_size(65535), 65523u);
}

// At every terminal height the page that the keys move by is the number of data rows the frame
// draws: Page Down from the top brings the first row not drawn to the top.
TEST(PageSize, IsTheNumberOfTableRowsDrawnAtEveryHeight) {
    constexpr int ROWS = 100;
    std::string snapshot = R"({"type":"snapshot","symbols":[)";
    for (int i = 0; i < ROWS; ++i) {
        snapshot += (i > 0 ? "," : "") + std::string(R"({"sym":"R)") + std::to_string(1000 + i) +
                    R"(","last":1,"vol":)" + std::to_string(ROWS - i) + R"(,"hod":1,"hodc":0,"dvol":1,"tc":1,"vpm":1})";
    }
    snapshot += "]}";
    auto shared = model::make_state(ROWS);
    model::apply_message(*shared, snapshot);
    ASSERT_EQ(shared->state.rows.size(), std::size_t{ROWS});

    app::FrameScratch scratch;
    for (std::uint16_t height = 1; height <= 60; ++height) {
        SCOPED_TRACE("height " + std::to_string(height));
        tui::Buffer buffer(tui::Rect{0, 0, 100, height});
        app::draw_frame(*shared, buffer, scratch);
        std::size_t drawn = 0;
        for (std::uint16_t y = 0; y < height; ++y) drawn += buffer.line_text(y).starts_with("│ R1") ? 1 : 0;

        const std::size_t page = app::page_size(height);
        EXPECT_EQ(page, drawn);
        std::lock_guard lock(shared->mutex);
        shared->state.scroll = 0;
        input::handle_key(term::KeyEvent::named(term::KeyCode::PageDown), shared->state, page);
        EXPECT_EQ(shared->state.scroll, drawn);
        shared->state.scroll = 0;
    }
}

}  // namespace
