#include <gtest/gtest.h>

#include <string>

#include "main/draw_frame.h"
#include "model/scanner_state.h"

namespace {

constexpr const char* SNAPSHOT =
    R"({"type":"snapshot","symbols":[{"sym":"ABCD","last":10.5,"chg":1.5,"vol":1000,"hod":11,"hodc":2,)"
    R"("dvol":10500,"tc":10,"vpm":5,"sector":"Technology"}]})";

// Any terminal size, however small, draws the whole frame without touching cells outside it: a
// frame whose area starts away from the origin holds, cell for cell, what one at the origin
// holds, so nothing is drawn relative to the wrong corner or lost past the area's edges.
TEST(DrawFrame, DrawsAtEverySizeFromEmptyUp) {
    auto shared = model::make_state(50);
    model::apply_message(*shared, SNAPSHOT);
    app::FrameScratch scratch;  // one for every size, as the program keeps one across frames
    constexpr std::uint16_t LEFT = 7, TOP = 5;
    for (std::uint16_t width : {0, 1, 2, 5, 40, 200}) {
        for (std::uint16_t height : {0, 1, 3, 6, 7, 11, 12, 13, 60}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            tui::Buffer at_origin(tui::Rect{0, 0, width, height});
            app::draw_frame(*shared, at_origin, scratch);
            tui::Buffer moved(tui::Rect{LEFT, TOP, width, height});
            app::draw_frame(*shared, moved, scratch);
            for (std::uint16_t y = 0; y < height; ++y) {
                for (std::uint16_t x = 0; x < width; ++x) {
                    ASSERT_EQ(moved.at(std::uint16_t(LEFT + x), std::uint16_t(TOP + y)), at_origin.at(x, y))
                        << "cell " << x << "," << y;
                }
            }
            // The header's box spans the area's top corners and, once it has room, shows its title.
            if (width >= 2 && height >= 2) {
                EXPECT_EQ(at_origin.at(0, 0).symbol, "┌");
                EXPECT_EQ(at_origin.at(std::uint16_t(width - 1), 0).symbol, "┐");
            }
            if (width >= 21 && height >= 2) {
                EXPECT_TRUE(at_origin.line_text(0).starts_with("┌ quillmark Scanner "));
            }
        }
    }
}

TEST(DrawFrame, HeaderOnTopAndTheRowBelowTheTableHeader) {
    auto shared = model::make_state(50);
    model::apply_message(*shared, SNAPSHOT);
    tui::Buffer buffer(tui::Rect{0, 0, 100, 13});
    app::FrameScratch scratch;
    app::draw_frame(*shared, buffer, scratch);
    EXPECT_TRUE(buffer.line_text(0).starts_with("┌ quillmark Scanner "));
    EXPECT_TRUE(buffer.line_text(6).starts_with("┌──"));
    EXPECT_TRUE(buffer.line_text(9).starts_with("│ Sym "));
    // A 13-row terminal has a page of one row: exactly one data row is visible.
    EXPECT_EQ(app::page_size(13), 1u);
    EXPECT_TRUE(buffer.line_text(10).starts_with("│ ABCD ")) << buffer.line_text(10);
    EXPECT_TRUE(buffer.line_text(11).starts_with("│1-9:tabs")) << buffer.line_text(11);
}

}  // namespace
