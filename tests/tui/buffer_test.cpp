#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "tui/buffer.h"

namespace tui {
namespace {

std::vector<std::string> symbols(const Buffer& buffer, std::uint16_t y) {
    std::vector<std::string> out;
    for (std::uint16_t x = buffer.area().left(); x < buffer.area().right(); ++x) out.emplace_back(buffer.at(x, y).symbol);
    return out;
}

using Symbols = std::vector<std::string>;

TEST(TuiRect, InnerAndIntersection) {
    EXPECT_EQ((Rect{2, 3, 10, 5}.inner(1)), (Rect{3, 4, 8, 3}));
    EXPECT_TRUE((Rect{0, 0, 1, 5}.inner(1)).empty());
    EXPECT_TRUE((Rect{0, 0, 2, 2}.inner(1)).empty());
    EXPECT_EQ((Rect{0, 0, 10, 10}.intersection(Rect{5, 6, 10, 10})), (Rect{5, 6, 5, 4}));
    EXPECT_TRUE((Rect{0, 0, 3, 3}.intersection(Rect{3, 0, 3, 3})).empty());
}

TEST(TuiCell, StylePatchesOnlyWhatItSets) {
    Cell cell;
    cell.apply(Style{}.with_bg(colors::RED).with_bold());
    cell.apply(fg(colors::GREEN));
    EXPECT_EQ(cell.fg, colors::GREEN);
    EXPECT_EQ(cell.bg, colors::RED);
    EXPECT_TRUE(cell.bold);
    EXPECT_FALSE(cell.underlined);
}

TEST(TuiWidth, CharacterWidths) {
    EXPECT_EQ(text_width("a"), 1u);
    EXPECT_EQ(text_width("中"), 2u);
    EXPECT_EQ(text_width("\U0001F600"), 2u);  // emoji
    EXPECT_EQ(text_width("e\u0301"), 1u);     // combining acute, in the cell before it
    EXPECT_EQ(text_width("\u200B"), 0u);      // zero-width space
    EXPECT_EQ(text_width("\x1b"), 0u);
    EXPECT_EQ(text_width("│"), 1u);
    EXPECT_EQ(text_width("a中😀e\u0301"), 6u);
    EXPECT_EQ(text_width("\xff"), 1u);  // shown as U+FFFD
}

TEST(TuiBuffer, WritesAndClipsText) {
    Buffer buffer(Rect{0, 0, 6, 2});
    EXPECT_EQ(buffer.set_string(1, 0, "abcdefgh", fg(colors::RED)), 6);
    EXPECT_EQ(buffer.line_text(0), " abcde");
    EXPECT_EQ(buffer.at(1, 0).fg, colors::RED);
    EXPECT_EQ(buffer.at(0, 0).fg, colors::DEFAULT);

    EXPECT_EQ(buffer.set_string(0, 1, "abcdef", {}, 2), 2);
    EXPECT_EQ(buffer.line_text(1), "ab    ");
    EXPECT_EQ(buffer.set_string(9, 1, "x", {}), 9);  // outside: nothing written
    EXPECT_EQ(buffer.set_string(0, 7, "x", {}), 0);
}

TEST(TuiBuffer, DoubleWidthTakesTwoCells) {
    Buffer buffer(Rect{0, 0, 5, 1});
    EXPECT_EQ(buffer.set_string(0, 0, "a中b", fg(colors::CYAN)), 4);
    EXPECT_EQ(symbols(buffer, 0), (Symbols{"a", "中", "", "b", " "}));
    EXPECT_EQ(buffer.at(2, 0).fg, colors::CYAN);  // the second half carries the style too
    EXPECT_EQ(buffer.line_text(0), "a中b ");

    // A wide character that does not fit whole is not written.
    Buffer narrow(Rect{0, 0, 3, 1});
    EXPECT_EQ(narrow.set_string(0, 0, "ab中", {}), 2);
    EXPECT_EQ(symbols(narrow, 0), (Symbols{"a", "b", " "}));
    EXPECT_EQ(narrow.set_string(0, 0, "😀😀", {}), 2);
    EXPECT_EQ(symbols(narrow, 0), (Symbols{"😀", "", " "}));
}

TEST(TuiBuffer, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
    Buffer buffer(Rect{0, 0, 4, 1});
    buffer.set_string(0, 0, "中中", {});
    buffer.set_string(1, 0, "x", {});  // over the second half of the first
    EXPECT_EQ(symbols(buffer, 0), (Symbols{" ", "x", "中", ""}));
    buffer.set_string(2, 0, "y", {});  // over the first half of the second
    EXPECT_EQ(symbols(buffer, 0), (Symbols{" ", "x", "y", " "}));
    buffer.set_string(0, 0, "中中", {});
    buffer.set_string(1, 0, "文", {});  // straddles both
    EXPECT_EQ(symbols(buffer, 0), (Symbols{" ", "文", "", " "}));
}

// A fill draws what set_string would draw in each cell of the rectangle one by one, over rows
// that hold double-width characters the fill cuts into, for the borders' characters and for text
// it must leave to set_string.
TEST(TuiBuffer, FillDrawsWhatSetStringDrawsInEachCell) {
    const Style style = fg(colors::YELLOW).with_bold();
    const std::vector<Rect> rects = {Rect{1, 0, 6, 1}, Rect{2, 0, 1, 3}, Rect{0, 1, 9, 2}, Rect{5, 1, 30, 9},
                                     Rect{9, 0, 1, 1}, Rect{3, 1, 0, 2}};
    for (const std::string text : {"─", "│", "a", "中", "e\u0301", "\xff", "\x01", "\u1100", ""}) {
        for (const Rect& rect : rects) {
            Buffer filled(Rect{0, 0, 10, 3});
            for (std::uint16_t y = 0; y < 3; ++y) filled.set_string(0, y, "中中中中中", fg(colors::RED));
            Buffer model = filled;
            filled.fill(rect, text, style);
            const Rect r = rect.intersection(model.area());
            for (std::uint16_t y = r.top(); y < r.bottom(); ++y) {
                for (std::uint16_t x = r.left(); x < r.right(); ++x) model.set_string(x, y, text, style, 1);
            }
            EXPECT_TRUE(filled.cells() == model.cells()) << "text \"" << text << "\" at " << rect.x << "," << rect.y;
        }
    }
}

TEST(TuiBuffer, HostileTextNeverReachesTheGridRaw) {
    Buffer buffer(Rect{0, 0, 10, 1});
    // Controls are skipped (so no escape sequence survives), invalid UTF-8 becomes U+FFFD.
    buffer.set_string(0, 0, "a\tb\x1b[2Jc\r\n\x7f\xc2\x9b", {});
    EXPECT_EQ(buffer.line_text(0), "ab[2Jc    ");
    buffer.reset();
    buffer.set_string(0, 0, "a\xff\xe4\xb8x\xed\xa0\x80", {});
    EXPECT_EQ(symbols(buffer, 0), (Symbols{"a", "\uFFFD", "\uFFFD", "x", "\uFFFD", "\uFFFD", "\uFFFD", " ", " ", " "}));
}

TEST(TuiBuffer, CombiningMarksJoinThePreviousCell) {
    Buffer buffer(Rect{0, 0, 4, 1});
    EXPECT_EQ(buffer.set_string(0, 0, "\u0301e\u0301\u20dd\uFE0Fx", {}), 2);
    EXPECT_EQ(symbols(buffer, 0), (Symbols{"e\u0301\u20dd", "x", " ", " "}));

    // A flood of marks cannot grow a cell without bound.
    std::string zalgo = "z";
    for (int i = 0; i < 1000; ++i) zalgo += "\u0301";
    buffer.set_string(0, 0, zalgo, {});
    EXPECT_LE(buffer.at(0, 0).symbol.size(), CellSymbol::CAPACITY);
    EXPECT_EQ(buffer.at(0, 0).symbol.substr(0, 1), "z");
}

// Characters with the marks that names in real scripts carry stay whole in their cell.
TEST(TuiBuffer, RealClustersFitOneCell) {
    const std::string_view clusters[] = {
        "e\u0323\u0302",        // Vietnamese, decomposed: a letter and two marks
        "\u0E01\u0E35\u0E48",  // Thai: a consonant, a vowel sign and a tone mark (9 bytes)
        "\u4E2D\u0301",         // a wide character and a mark
        "\U0001D400\u0301\u0302\u0303",  // a 4-byte letter and three marks (10 bytes)
    };
    for (const std::string_view cluster : clusters) {
        Buffer buffer(Rect{0, 0, 4, 1});
        buffer.set_string(0, 0, std::string(cluster) + "x", {});
        EXPECT_EQ(buffer.at(0, 0).symbol, cluster);
        EXPECT_NE(buffer.line_text(0).find('x'), std::string::npos) << cluster;
    }
}

TEST(TuiBuffer, EmptyBuffersAndOutOfRangeAccess) {
    Buffer empty(Rect{0, 0, 80, 0});
    EXPECT_TRUE(empty.cells().empty());
    EXPECT_EQ(empty.set_string(0, 0, "abc", {}), 0);
    empty.set_style(Rect{0, 0, 80, 24}, fg(colors::RED));
    EXPECT_EQ(empty.line_text(0), "");
    EXPECT_THROW(empty.at(5, 5).symbol = "x", std::out_of_range);
    EXPECT_THROW((void)std::as_const(empty).at(0, 0), std::out_of_range);
    EXPECT_FALSE(empty.contains(0, 0));

    Buffer offset(Rect{3, 2, 2, 2});
    offset.set_string(3, 3, "xyz", {});
    EXPECT_EQ(offset.line_text(3), "xy");
    EXPECT_EQ(offset.set_string(1, 3, "q", {}), 1);
    EXPECT_THROW((void)offset.at(2, 3), std::out_of_range);  // left of the area
    EXPECT_THROW((void)offset.at(5, 3), std::out_of_range);  // one past its right edge
    EXPECT_THROW((void)offset.at(3, 4), std::out_of_range);  // one past its bottom

    Buffer resized(Rect{0, 0, 2, 2});
    resized.set_string(0, 0, "ab", fg(colors::RED));
    resized.resize(Rect{0, 0, 3, 1});
    EXPECT_EQ(resized.line_text(0), "   ");
    EXPECT_EQ(resized.at(0, 0), Cell{});
}

}  // namespace
}  // namespace tui
