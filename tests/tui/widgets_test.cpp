#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "tui/widgets.h"

namespace tui {
namespace {

std::vector<std::string> lines(const Buffer& buffer) {
    std::vector<std::string> out;
    for (std::uint16_t y = buffer.area().top(); y < buffer.area().bottom(); ++y) out.push_back(buffer.line_text(y));
    return out;
}

using Lines = std::vector<std::string>;

constexpr Color STRIPE = Color::rgb(20, 20, 28);

TEST(TuiBlock, BordersAndTitles) {
    Buffer buffer(Rect{0, 0, 20, 4});
    Block block{{Title{" Scan ", {}, Alignment::Left, TitlePosition::Top},
                 Title{" v1.2 ", fg(colors::DARK_GRAY), Alignment::Right, TitlePosition::Bottom}}};
    block.render(buffer.area(), buffer);
    EXPECT_EQ(lines(buffer), (Lines{
                                 "┌ Scan ────────────┐",
                                 "│                  │",
                                 "│                  │",
                                 "└──────────── v1.2 ┘",
                             }));
    EXPECT_EQ(block.inner(buffer.area()), (Rect{1, 1, 18, 2}));
    EXPECT_EQ(buffer.at(13, 3).fg, colors::DARK_GRAY);  // the title's blank
    EXPECT_EQ(buffer.at(14, 3).fg, colors::DARK_GRAY);  // "v"
    EXPECT_EQ(buffer.at(12, 3).fg, colors::DEFAULT);    // border
    EXPECT_EQ(buffer.at(19, 3).fg, colors::DEFAULT);
    EXPECT_EQ(buffer.at(2, 0), (Cell{"S"}));
}

TEST(TuiBlock, TitlesShareARowAndAreCut) {
    Buffer buffer(Rect{0, 0, 16, 2});
    Block block{{Title{"ab", {}, Alignment::Left}, Title{"cd", {}, Alignment::Left}, Title{"xy", {}, Alignment::Right},
                 Title{"z", {}, Alignment::Right}},
                fg(colors::CYAN)};
    block.render(buffer.area(), buffer);
    EXPECT_EQ(lines(buffer), (Lines{"┌ab─cd─────xy─z┐", "└──────────────┘"}));
    EXPECT_EQ(buffer.at(1, 0).fg, colors::CYAN);  // titles take the border style under their own

    Buffer small(Rect{0, 0, 8, 2});
    Block{{Title{" long title "}, Title{" right ", {}, Alignment::Right, TitlePosition::Bottom}}}.render(small.area(),
                                                                                                      small);
    EXPECT_EQ(lines(small), (Lines{"┌ long ┐", "└ right┘"}));

    // Left and right titles on one row: the right one gets what the left one leaves.
    Buffer both(Rect{0, 0, 10, 2});
    Block{{Title{"left"}, Title{"right", {}, Alignment::Right}}}.render(both.area(), both);
    EXPECT_EQ(both.line_text(0), "┌left─rig┐");
}

TEST(TuiBlock, TinyAreas) {
    Buffer two(Rect{0, 0, 2, 2});
    Block{{Title{"title"}}}.render(two.area(), two);
    EXPECT_EQ(lines(two), (Lines{"┌┐", "└┘"}));
    EXPECT_TRUE(Block{}.inner(two.area()).empty());

    Buffer one(Rect{0, 0, 1, 1});
    Block{{Title{"title"}, Title{"b", {}, Alignment::Right, TitlePosition::Bottom}}}.render(one.area(), one);
    EXPECT_EQ(one.line_text(0).empty(), false);

    Buffer row(Rect{0, 0, 5, 1});
    Block{{Title{"t"}}}.render(row.area(), row);
    EXPECT_EQ(row.line_text(0), "└t──┘");

    // Partly outside the buffer: clipped, no crash.
    Buffer clip(Rect{0, 0, 4, 3});
    Block{}.render(Rect{2, 1, 10, 10}, clip);
    EXPECT_EQ(lines(clip), (Lines{"    ", "  ┌┐", "  └┘"}));
}

// Writes `spans` along the first row of `area`; returns the next free column.
std::uint16_t write_line(std::initializer_list<Span> spans, Rect area, Buffer& buffer) {
    LineWriter line(area, buffer);
    for (const Span& span : spans) line.write(span.content, span.style);
    return line.column();
}

TEST(TuiLineWriter, StyledTextsCutAtTheEdge) {
    Buffer buffer(Rect{0, 0, 12, 3});
    write_line({Span{"●", fg(colors::GREEN)}, Span{" Connected  │  512 symbols"}}, Rect{1, 0, 10, 1}, buffer);
    write_line({Span{"Sectors:  ", fg(colors::DARK_GRAY)}, Span{"+1.2%", fg(colors::GREEN).with_bold()}},
               Rect{1, 1, 10, 1}, buffer);
    EXPECT_EQ(lines(buffer), (Lines{" ● Connecte ", " Sectors:   ", "            "}));
    EXPECT_EQ(buffer.at(1, 0).fg, colors::GREEN);
    EXPECT_EQ(buffer.at(2, 0).fg, colors::DEFAULT);
    EXPECT_EQ(buffer.at(1, 1).fg, colors::DARK_GRAY);
    EXPECT_FALSE(buffer.at(11, 1).bold);  // the area ends at column 10

    // An area reaching past the buffer is cut at the buffer's edge; one below it writes nothing.
    Buffer narrow(Rect{0, 0, 5, 1});
    EXPECT_EQ(write_line({Span{"abcdefgh"}}, Rect{2, 0, 10, 1}, narrow), 5);
    EXPECT_EQ(narrow.line_text(0), "  abc");
    EXPECT_EQ(write_line({Span{"x"}}, Rect{0, 1, 5, 1}, narrow), 0);
}

TEST(TuiLineWriter, WideCharacterAtTheEdgeEndsTheLine) {
    Buffer buffer(Rect{0, 0, 5, 1});
    EXPECT_EQ(write_line({Span{"ab中"}, Span{"中x"}, Span{"y"}}, Rect{0, 0, 5, 1}, buffer), 4);
    // "中x" would not fit whole; "x" never fills the cell left free.
    EXPECT_EQ(buffer.line_text(0), "ab中 ");
    EXPECT_EQ(write_line({Span{"中"}}, Rect{0, 0, 1, 1}, buffer), 0);
}

// Texts written one after another draw what their concatenation draws: a combining mark at the
// start of a text joins the last cell before it, also the first half of a wide character.
TEST(TuiLineWriter, TextsContinueOneAnother) {
    const std::vector<std::vector<std::string>> cases = {
        {"Search: ", "\u0301x", "_"},
        {"ab中", "\u0301\u200Bc"},
        {"a", "\u200D", "\u0308b"},
        {"\u0301", "a"},  // nothing before the first mark: dropped, as at the start of any text
    };
    for (const auto& texts : cases) {
        Buffer pieces(Rect{0, 0, 12, 1});
        LineWriter line(pieces.area(), pieces);
        std::string whole;
        for (const std::string& text : texts) {
            line.write(text, fg(colors::CYAN));
            whole += text;
        }
        Buffer together(Rect{0, 0, 12, 1});
        LineWriter(together.area(), together).write(whole, fg(colors::CYAN));
        EXPECT_EQ(pieces.cells(), together.cells()) << whole;
    }
}

class TuiTable : public ::testing::Test {
protected:
    Table regular() const {
        Table table;
        table.header = Row{{Span{" Sym   "}, Span{" Last   "}, Span{" Chg%   "}},
                           Style{}.with_fg(colors::WHITE).with_bold().with_underlined()};
        table.widths = {7, 8, 8};
        for (std::size_t k = 0; k < 4; ++k) {
            Row row{{Span{" ABCDEFGH", fg(colors::WHITE).with_bold()}, Span{"  182.40"},
                     Span{k % 2 == 0 ? "   +1.2%" : "   -0.5%", fg(k % 2 == 0 ? colors::GREEN : colors::RED)}}};
            if (k % 2 == 1) row.style = Style{}.with_bg(STRIPE);
            table.rows.push_back(row);
        }
        return table;
    }
};

TEST_F(TuiTable, HeaderRowsAndStripes) {
    Buffer buffer(Rect{0, 0, 30, 4});
    regular().render(buffer.area(), buffer);
    EXPECT_EQ(lines(buffer), (Lines{
                                 " Sym     Last     Chg%        ",
                                 " ABCDEF   182.40    +1.2%     ",
                                 " ABCDEF   182.40    -0.5%     ",
                                 " ABCDEF   182.40    +1.2%     ",
                             }));
    // Header style over the full width, beyond the last column too.
    for (std::uint16_t x : {0, 7, 26, 29}) {
        const Cell& cell = buffer.at(x, 0);
        EXPECT_EQ(cell.fg, colors::WHITE) << x;
        EXPECT_TRUE(cell.bold && cell.underlined) << x;
    }
    // Stripe on odd rows across the full width; the span's colour lies over it.
    for (std::uint16_t x : {0, 7, 20, 29}) {
        EXPECT_EQ(buffer.at(x, 2).bg, STRIPE) << x;
        EXPECT_EQ(buffer.at(x, 1).bg, colors::DEFAULT) << x;
    }
    EXPECT_EQ(buffer.at(20, 2).fg, colors::RED);
    EXPECT_EQ(buffer.at(20, 1).fg, colors::GREEN);
    EXPECT_TRUE(buffer.at(1, 1).bold);
    EXPECT_FALSE(buffer.at(9, 1).bold);
    // The spacing column between cells carries only the row style.
    EXPECT_EQ(buffer.at(7, 2), (Cell{" ", colors::DEFAULT, STRIPE}));
}

TEST_F(TuiTable, NarrowAreaCutsAndDropsColumns) {
    Buffer buffer(Rect{0, 0, 12, 3});
    regular().render(buffer.area(), buffer);
    // Column 2 starts at 8 and is cut to 4; column 3 (at 17) is dropped.
    EXPECT_EQ(lines(buffer), (Lines{" Sym     Las", " ABCDEF   18", " ABCDEF   18"}));

    Buffer tiny(Rect{0, 0, 7, 2});
    regular().render(tiny.area(), tiny);
    EXPECT_EQ(lines(tiny), (Lines{" Sym   ", " ABCDEF"}));
}

TEST_F(TuiTable, WideCharactersInCells) {
    Table table;
    table.widths = {3, 2};
    table.rows = {Row{{Span{"中文字"}, Span{"ab"}}}, Row{{Span{"a中文"}, Span{"中"}}}};
    Buffer buffer(Rect{0, 0, 7, 2});
    table.render(buffer.area(), buffer);
    // No header cells: the rows start on the first line. A wide character that does not fit its
    // column is left out.
    EXPECT_EQ(lines(buffer), (Lines{"中  ab ", "a中 中 "}));
}

TEST_F(TuiTable, DegenerateAreas) {
    Buffer zero(Rect{0, 0, 40, 0});
    regular().render(zero.area(), zero);
    Buffer one(Rect{0, 0, 1, 1});
    regular().render(one.area(), one);
    EXPECT_EQ(one.line_text(0), " ");
    EXPECT_TRUE(one.at(0, 0).bold);
    Buffer header_only(Rect{0, 0, 30, 1});
    regular().render(header_only.area(), header_only);
    EXPECT_EQ(header_only.line_text(0), " Sym     Last     Chg%        ");

    Table no_widths = regular();
    no_widths.widths.clear();
    Buffer buffer(Rect{0, 0, 5, 2});
    no_widths.render(buffer.area(), buffer);
    EXPECT_EQ(lines(buffer), (Lines{"     ", "     "}));
    EXPECT_TRUE(buffer.at(4, 0).underlined);
}

TEST(TuiWidgets, NothingBreaksOnEmptyOrTinyBuffers) {
    for (const Rect area : {Rect{0, 0, 0, 0}, Rect{0, 0, 80, 0}, Rect{0, 0, 0, 24}, Rect{0, 0, 1, 1}, Rect{0, 0, 2, 1}}) {
        Buffer buffer(area);
        const auto top = static_cast<std::uint16_t>(std::min<int>(6, area.height));
        const Rect header{0, 0, area.width, top};
        const Rect body{0, top, area.width, static_cast<std::uint16_t>(area.height - top)};
        Block{{Title{" quillmark Scanner "}, Title{" v1 ", {}, Alignment::Right, TitlePosition::Bottom}}}.render(
            header, buffer);
        LineWriter(Block{}.inner(header), buffer).write("中文 text").write("more");
        LineWriter(header, buffer).write("中文 text");
        Table table{Row{{Span{"h"}}, fg(colors::WHITE)}, {Row{{Span{"中"}}}}, {2}};
        table.render(body, buffer);
        table.render(buffer.area(), buffer);
        EXPECT_EQ(buffer.cells().size(), area.area());
    }
}

}  // namespace
}  // namespace tui
