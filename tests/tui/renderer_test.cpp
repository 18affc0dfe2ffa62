#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

extern "C" {
#include <vterm.h>
}

#include "tui/drawn_text.h"
#include "tui/renderer.h"
#include "tui/widgets.h"
#include "util/utf8.h"

namespace tui {
namespace {

// A terminal emulator fed with the writer's bytes.
class VirtualTerminal {
public:
    VirtualTerminal(int rows, int columns) : vt_(vterm_new(rows, columns)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
    }
    ~VirtualTerminal() { vterm_free(vt_); }
    VirtualTerminal(const VirtualTerminal&) = delete;
    VirtualTerminal& operator=(const VirtualTerminal&) = delete;

    void write(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    void resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }

    // The screen as cells of this program: "" for the second half of a wide character.
    Cell cell(int row, int column) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
        Cell out;
        if (c.chars[0] == 0) {
            out.symbol = " ";
        } else if (c.chars[0] == std::uint32_t(-1)) {
            out.symbol = "";
        } else {
            std::string symbol;
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) util::append_utf8(symbol, c.chars[i]);
            out.symbol = symbol;
        }
        out.fg = color(c.fg, true);
        out.bg = color(c.bg, false);
        out.bold = c.attrs.bold != 0;
        out.underlined = c.attrs.underline != 0;
        return out;
    }

    // Every difference between the screen and `buffer`, as readable lines (empty when equal).
    std::vector<std::string> differences(const Buffer& buffer) const {
        std::vector<std::string> out;
        const Rect a = buffer.area();
        for (std::uint16_t y = a.top(); y < a.bottom(); ++y) {
            for (std::uint16_t x = a.left(); x < a.right(); ++x) {
                const Cell want = buffer.at(x, y);
                Cell got = cell(y, x);
                // The second half of a wide character has no style of its own on a terminal.
                const bool second_halves = want.symbol.empty() && got.symbol.empty();
                if (second_halves ? false : got != want) {
                    out.push_back("(" + std::to_string(x) + "," + std::to_string(y) + ") want '" + std::string(want.symbol) +
                                  "' " + describe(want) + " got '" + std::string(got.symbol) + "' " + describe(got));
                }
            }
        }
        return out;
    }

private:
    static Color color(const VTermColor& c, bool foreground) {
        if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return Color{};
        if (VTERM_COLOR_IS_INDEXED(&c)) return Color::indexed(c.indexed.idx);
        return Color::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
    }
    static std::string describe(const Cell& c) {
        const auto name = [](const Color& k) {
            switch (k.kind) {
                case Color::Kind::Default: return std::string("default");
                case Color::Kind::Indexed: return "#" + std::to_string(k.index);
                case Color::Kind::Rgb:
                    return "rgb(" + std::to_string(k.r) + "," + std::to_string(k.g) + "," + std::to_string(k.b) + ")";
            }
            return std::string();
        };
        return name(c.fg) + "/" + name(c.bg) + (c.bold ? " bold" : "") + (c.underlined ? " underlined" : "");
    }

    VTerm* vt_;
    VTermScreen* screen_;
};

constexpr Color STRIPE = Color::rgb(20, 20, 28);

// A frame much like the program's: a header box with titles, a paragraph of coloured spans, a
// table with a styled header, stripes, bold symbols, wide characters.
Buffer sample_frame(Rect area, int variant) {
    Buffer buffer(area);
    const auto top = static_cast<std::uint16_t>(std::min<int>(6, area.height));
    const Rect parts[] = {Rect{area.x, area.y, area.width, top},
                          Rect{area.x, static_cast<std::uint16_t>(area.y + top), area.width,
                               static_cast<std::uint16_t>(area.height - top)}};
    Block header{{Title{" quillmark Scanner "}, Title{" v0.9 ", fg(colors::DARK_GRAY), Alignment::Right,
                                                         TitlePosition::Bottom}}};
    header.render(parts[0], buffer);
    const std::vector<std::vector<Span>> lines = {
        {Span{"●", fg(variant % 2 == 0 ? colors::GREEN : colors::RED)}, Span{" Connected  │  512 symbols  │  "},
         Span{"▲ 301", fg(colors::GREEN)}, Span{"  "}, Span{"▼ 190", fg(colors::RED)}},
        {Span{"Sectors:  ", fg(colors::DARK_GRAY)}, Span{"Technology "}, Span{"+1.2%", fg(Color::indexed(200))},
         Span{"  ·  "}, Span{"能源 -0.8%", fg(Color::rgb(255, 128, 0)).with_bg(Color::indexed(17))}},
        {Span{"$ Leaders:  ", fg(colors::DARK_GRAY)}, Span{"ABCD", fg(colors::WHITE).with_bold()},
         Span{variant % 3 == 0 ? " $48.2M" : " $51.0M"}},
        {Span{"HOD Breaks:  ", fg(colors::DARK_GRAY)}, Span{"17 symbols 😀 ", Style{}.with_underlined()},
         Span{"ABCD 12x", fg(colors::YELLOW).with_bold().with_underlined()}},
    };
    const Rect inside = header.inner(parts[0]);
    for (std::uint16_t i = 0; i < lines.size() && i < inside.height; ++i) {
        LineWriter line(Rect{inside.x, static_cast<std::uint16_t>(inside.y + i), inside.width, 1}, buffer);
        for (const Span& span : lines[i]) line.write(span.content, span.style);
    }

    Block body;
    body.render(parts[1], buffer);
    Table table;
    table.header = Row{{Span{" Sym   "}, Span{" Last   "}, Span{" Name        "}},
                       Style{}.with_fg(colors::WHITE).with_bold().with_underlined()};
    table.widths = {7, 8, 12};
    const char* names[] = {"Alpha", "ベータ株式会社", "Γάμμα", "デルタ", "Epsilon"};
    for (int k = 0; k < 8; ++k) {
        const int i = (k + variant) % 5;
        Row row{{Span{" SYM" + std::to_string(i), fg(colors::WHITE).with_bold()},
                 Span{"  " + std::to_string(100 + i * 7 + variant) + ".00"},
                 Span{names[i], fg(i % 2 == 0 ? colors::GREEN : colors::CYAN)}}};
        if (k % 2 == 1) row.style = Style{}.with_bg(STRIPE);
        table.rows.push_back(row);
    }
    table.render(body.inner(parts[1]), buffer);
    return buffer;
}

// The bytes of a first frame: every cell on a cleared screen.
std::string full_bytes(const Buffer& buffer, const TerminalProfile& profile = {}) {
    Renderer renderer(profile);
    Buffer frame = buffer;
    return renderer.render_and_take(frame);
}

// The bytes that follow `previous` on screen with `next`.
std::string diff_bytes(const Buffer& previous, const Buffer& next, const TerminalProfile& profile = {}) {
    Renderer renderer(profile);
    Buffer frame = previous;
    renderer.render_and_take(frame);
    frame = next;
    return renderer.render_and_take(frame);
}

using Differences = std::vector<std::string>;

TEST(TuiRenderer, UnchangedFrameWritesNothing) {
    const Buffer frame = sample_frame(Rect{0, 0, 60, 16}, 0);
    EXPECT_EQ(diff_bytes(frame, frame), "");

    Renderer renderer;
    Buffer drawn = frame;
    const std::string first = renderer.render_and_take(drawn);
    EXPECT_EQ(first.rfind("\x1b[0m\x1b[2J", 0), 0u);
    drawn = frame;
    EXPECT_EQ(renderer.render_and_take(drawn), "");
    drawn = frame;
    EXPECT_EQ(renderer.render_and_take(drawn), "");
    renderer.invalidate();
    drawn = frame;
    EXPECT_EQ(renderer.render_and_take(drawn), first);
}

TEST(TuiRenderer, OneChangedCellWritesAShortSequence) {
    const Buffer before = sample_frame(Rect{0, 0, 80, 24}, 0);
    Buffer after = before;
    after.set_string(10, 20, "x", fg(colors::RED));
    const std::string bytes = diff_bytes(before, after);
    EXPECT_EQ(bytes, "\x1b[21;11H\x1b[38;5;1mx\x1b[0m");
    EXPECT_LE(bytes.size(), 24u);

    // Neighbouring cells in the same style: one move, one style change.
    Buffer run = before;
    run.set_string(10, 20, "abc", {});
    EXPECT_EQ(diff_bytes(before, run), "\x1b[21;11Habc");
    // Two separate cells: a move to each, nothing for the cursor already in place.
    Buffer two = before;
    two.set_string(40, 20, "p", {});
    two.set_string(45, 20, "q", Style{}.with_bg(STRIPE));
    EXPECT_EQ(diff_bytes(before, two), "\x1b[21;41Hp\x1b[21;46H\x1b[48;2;20;20;28mq\x1b[0m");
    // Back to the first column of the next row after the last column: an explicit move.
    Buffer edge = before;
    edge.set_string(79, 20, "r", {});
    edge.set_string(0, 21, "s", {});
    EXPECT_EQ(diff_bytes(before, edge), "\x1b[21;80Hr\x1b[22Hs");
}

TEST(TuiRenderer, StyleChangesAreMinimal) {
    Buffer before(Rect{0, 0, 6, 1});
    Buffer after = before;
    after.set_string(0, 0, "a", Style{}.with_fg(colors::RED).with_bold().with_underlined());
    after.set_string(1, 0, "b", Style{}.with_fg(colors::RED).with_underlined());
    after.set_string(2, 0, "c", Style{}.with_fg(colors::RED));
    after.set_string(3, 0, "d", Style{}.with_fg(Color::rgb(1, 2, 3)).with_bg(Color::indexed(255)));
    after.set_string(4, 0, "e", {});
    EXPECT_EQ(diff_bytes(before, after),
              "\x1b[H\x1b[1;4;38;5;1ma\x1b[22mb\x1b[24mc\x1b[38;2;1;2;3;48;5;255md\x1b[0me");
}

TEST(TuiRenderer, TerminalShowsTheBufferAfterFullDiffAndResize) {
    VirtualTerminal term(24, 80);
    const Buffer first = sample_frame(Rect{0, 0, 80, 24}, 0);
    term.write(full_bytes(first));
    EXPECT_EQ(term.differences(first), Differences{});

    const Buffer second = sample_frame(Rect{0, 0, 80, 24}, 1);
    const std::string diff = diff_bytes(first, second);
    EXPECT_LT(diff.size(), full_bytes(second).size() / 2);
    term.write(diff);
    EXPECT_EQ(term.differences(second), Differences{});

    // A smaller terminal: the writer clears and redraws.
    term.resize(14, 50);
    const Buffer third = sample_frame(Rect{0, 0, 50, 14}, 2);
    const std::string redraw = diff_bytes(second, third);
    EXPECT_EQ(redraw.rfind("\x1b[0m\x1b[2J", 0), 0u);
    term.write(redraw);
    EXPECT_EQ(term.differences(third), Differences{});

    // Larger again.
    term.resize(30, 100);
    const Buffer fourth = sample_frame(Rect{0, 0, 100, 30}, 3);
    term.write(diff_bytes(third, fourth));
    EXPECT_EQ(term.differences(fourth), Differences{});
}

TEST(TuiRenderer, WideCharactersReplacedEitherWay) {
    VirtualTerminal term(2, 8);
    Buffer a(Rect{0, 0, 8, 2});
    a.set_string(0, 0, "中文ab中", fg(colors::CYAN));
    a.set_string(0, 1, "abcdefgh", {});
    term.write(full_bytes(a));
    ASSERT_EQ(term.differences(a), Differences{});

    Buffer b = a;
    b.set_string(1, 0, "x", {});         // into the second half of 中
    b.set_string(6, 0, "😀", {});        // the same wide character's cells, new glyph
    b.set_string(3, 1, "文", {});        // wide over two narrow
    term.write(diff_bytes(a, b));
    EXPECT_EQ(term.differences(b), Differences{});

    Buffer c = b;
    c.set_string(0, 0, "abcdefgh", {});  // narrow over wide
    term.write(diff_bytes(b, c));
    EXPECT_EQ(term.differences(c), Differences{});
}

// Random frames drawn through the buffer's own API, one after another: after every diff the
// terminal must show exactly the buffer.
TEST(TuiRenderer, RandomFramesStayInStep) {
    std::mt19937 random(12345);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const std::vector<std::string> texts = {"a", "bc", "中", "文字", "😀", "é", "e\u0301", "xyz", " ", "ＡＢ", "│─"};
    const std::vector<Color> palette = {Color{}, colors::RED, colors::GREEN, Color::indexed(200), STRIPE,
                                        Color::rgb(255, 255, 255)};
    const Rect area{0, 0, 23, 7};
    VirtualTerminal term(area.height, area.width);
    Buffer previous(area);
    term.write(full_bytes(previous));
    for (int frame = 0; frame < 300; ++frame) {
        Buffer next = previous;
        const int edits = 1 + pick(frame % 10 == 0 ? 60 : 6);
        for (int e = 0; e < edits; ++e) {
            Style style;
            if (pick(2) != 0) style.fg = palette[std::size_t(pick(int(palette.size())))];
            if (pick(3) == 0) style.bg = palette[std::size_t(pick(int(palette.size())))];
            style.bold = pick(4) == 0;
            style.underlined = pick(5) == 0;
            if (pick(8) == 0) next.reset();
            next.set_string(std::uint16_t(pick(area.width)), std::uint16_t(pick(area.height)),
                            texts[std::size_t(pick(int(texts.size())))], style);
        }
        term.write(diff_bytes(previous, next));
        ASSERT_EQ(term.differences(next), Differences{}) << "frame " << frame;
        previous = next;
    }
}

// The screen's way of drawing: each frame drawn into the buffer the renderer handed back, blank
// in the size of the frame before (or empty at first). The terminal shows every frame, through
// changes of size and a redraw asked for, and the buffer comes back blank every time.
TEST(TuiRenderer, FramesDrawnIntoTheBufferHandedBack) {
    const std::vector<Rect> areas = {Rect{0, 0, 60, 16}, Rect{0, 0, 60, 16}, Rect{0, 0, 60, 16},
                                     Rect{0, 0, 40, 10}, Rect{0, 0, 40, 10}, Rect{0, 0, 60, 16}};
    VirtualTerminal term(16, 60);
    Renderer renderer;
    Buffer drawn;
    Rect before{};
    for (std::size_t i = 0; i < areas.size(); ++i) {
        if (i == 2) renderer.invalidate();
        if (areas[i] != before) term.resize(areas[i].height, areas[i].width);
        if (drawn.area() != areas[i]) drawn.resize(areas[i]);
        const Buffer frame = sample_frame(areas[i], int(i));
        for (std::uint16_t y = 0; y < areas[i].height; ++y) {
            for (std::uint16_t x = 0; x < areas[i].width; ++x) drawn.at(x, y) = frame.at(x, y);
        }
        term.write(renderer.render_and_take(drawn));
        EXPECT_EQ(term.differences(frame), Differences{}) << "frame " << i;
        if (i > 0) {
            EXPECT_TRUE(drawn.area() == before && drawn.cells() == Buffer(before).cells()) << "frame " << i;
        }
        before = areas[i];
    }
}

// Cells written directly may hold anything; what reaches the terminal stays one printable glyph
// per cell, so the grid never shifts.
TEST(TuiRenderer, MalformedCellsAreShownAsBlanks) {
    Buffer buffer(Rect{0, 0, 8, 1});
    buffer.at(0, 0).symbol = "\x1b[2J";
    buffer.at(1, 0).symbol = "";     // a second half without a first
    buffer.at(2, 0).symbol = "中";   // a first half without a second
    buffer.at(3, 0).symbol = "x";
    buffer.at(4, 0).symbol = "\xff";
    buffer.at(5, 0).symbol = "\u0301";
    buffer.at(6, 0).symbol = "abc";
    buffer.at(7, 0).symbol = "中";   // no room for the second half
    const std::string bytes = full_bytes(buffer);
    EXPECT_EQ(bytes.find("2J", 8), std::string::npos);
    VirtualTerminal term(1, 8);
    term.write(bytes);
    Buffer shown(Rect{0, 0, 8, 1});
    shown.set_string(3, 0, "x", {});
    EXPECT_EQ(term.differences(shown), Differences{});

    // A wide character that loses its second half by a direct write turns into a blank.
    Buffer before(Rect{0, 0, 4, 1});
    before.set_string(0, 0, "中ab", {});
    VirtualTerminal wide(1, 4);
    wide.write(full_bytes(before));
    Buffer after = before;
    after.at(1, 0).symbol = "y";
    wide.write(diff_bytes(before, after));
    Buffer expected(Rect{0, 0, 4, 1});
    expected.set_string(0, 0, " yab", {});
    EXPECT_EQ(wide.differences(expected), Differences{});
}

// The text between the escape sequences of the writer's output.
std::string printed_text(std::string_view bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\x1b') {
            text += bytes[i];
            continue;
        }
        i += 2;  // Esc [
        while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7E)) ++i;
    }
    return text;
}

// Symbols whose width terminals disagree on, each replacing the one before on a table row and
// in a header line where more text follows at once: the terminal shows the buffer after every
// frame, and the writer prints only characters drawn as themselves (no joiner, selector, skin
// tone, flag half or conjoining jamo reaches the terminal).
TEST(TuiRenderer, TextOfDisputedWidthLeavesNoStaleCells) {
    const std::vector<std::string> symbols = {
        "QWERTY", "👨\u200D👩\u200D👧", "PLAIN", "❤\uFE0F", "ZZ", "😀\uFE0E", "👍🏽", "WXYZ", "🇺🇸🇯🇵",
        "e\u0301\u0302", "\u1112\u1161\u11AB\u1100", "가\u11A8", "\u1161\u11AB", "a\u200Bb", "\U0001FAE8",
        "🏴\U000E0067\U000E0062\U000E007F", "QWERTY"};
    const Rect area{0, 0, 30, 3};
    VirtualTerminal term(area.height, area.width);
    Buffer previous(area);
    term.write(full_bytes(previous));
    for (const std::string& symbol : symbols) {
        Buffer next(area);
        const Table table{Row{}, {Row{{Span{" " + symbol}, Span{"   12.50"}}}}, {9, 8}};
        table.render(Rect{0, 0, 30, 1}, next);
        LineWriter(Rect{0, 1, 30, 1}, next)
            .write("$ Leaders:  ")
            .write(symbol, fg(colors::WHITE).with_bold())
            .write(" $48.2M  XYZ");
        const std::string bytes = diff_bytes(previous, next);
        term.write(bytes);
        ASSERT_EQ(term.differences(next), Differences{}) << symbol;

        const std::string printed = printed_text(bytes);
        std::string_view text = printed;
        while (!text.empty()) {
            const util::Utf8Char stored = util::decode_utf8(text);
            const DrawnChar drawn = next_drawn_char(text);
            EXPECT_NE(drawn.kind, DrawnKind::Skipped) << symbol;
            EXPECT_EQ(drawn.shown, stored.scalar) << symbol;
            EXPECT_EQ(drawn.length, stored.length) << symbol;
            text.remove_prefix(stored.length);
        }
        previous = next;
    }
    EXPECT_EQ(previous.line_text(1), "$ Leaders:  QWERTY $48.2M  XYZ");
}

// A profile that paints the defaults: the terminal shows every default colour of the frame as
// the profile's, blank cells included, on a first frame and after each diff; every other colour
// and every attribute as the frame has it.
TEST(TuiRenderer, PaintedDefaultsReachEveryCell) {
    const TerminalProfile painted{colors::WHITE, colors::BLACK, false};
    const auto with_defaults_painted = [&](Buffer buffer) {
        for (const Cell& cell : buffer.cells()) {
            Cell& c = const_cast<Cell&>(cell);
            if (c.fg == Color{}) c.fg = painted.default_fg;
            if (c.bg == Color{}) c.bg = painted.default_bg;
        }
        return buffer;
    };
    const Rect area{0, 0, 60, 16};
    VirtualTerminal term(area.height, area.width);
    Renderer renderer(painted);
    Buffer previous(area);
    for (int variant = 0; variant < 4; ++variant) {
        const Buffer frame = sample_frame(area, variant);
        Buffer drawn = frame;
        const std::string bytes = renderer.render_and_take(drawn);
        term.write(bytes);
        EXPECT_EQ(term.differences(with_defaults_painted(frame)), Differences{}) << "frame " << variant;
        // The profile changes the colours written, not which cells are: a diff after the first
        // frame writes the cells a plain terminal's diff writes.
        if (variant > 0) {
            EXPECT_EQ(printed_text(bytes), printed_text(diff_bytes(previous, frame))) << "frame " << variant;
        }
        previous = frame;
    }
    // Without painted defaults the bytes are those of the plain renderer.
    const Buffer frame = sample_frame(area, 0);
    EXPECT_EQ(full_bytes(frame, TerminalProfile{}), full_bytes(frame));
}

// Only ASCII reaches the terminal: the drawing characters as their stand-ins, every other
// character beyond ASCII as "?" in each of its cells; the cells stay where they are.
TEST(TuiRenderer, AsciiOnlyKeepsEveryCellInPlace) {
    const TerminalProfile ascii{{}, {}, true};
    Buffer frame(Rect{0, 0, 24, 3});
    frame.set_string(0, 0, "┌─┐│└┘●▲▼·↑↓…x", fg(colors::GREEN));
    frame.set_string(0, 1, "中é e\u0301😀|a", Style{}.with_bold());
    frame.set_string(0, 2, "ABCD $48.2M  ·  Ä", {});
    const std::string bytes = full_bytes(frame, ascii);
    for (unsigned char c : bytes) EXPECT_LT(c, 0x80) << "byte " << int(c);

    Buffer expected(frame.area());
    expected.set_string(0, 0, "+-+|++*^v-^v<x", fg(colors::GREEN));
    expected.set_string(0, 1, "??? ???|a", Style{}.with_bold());
    expected.set_string(0, 2, "ABCD $48.2M  -  ?", {});
    VirtualTerminal term(3, 24);
    term.write(bytes);
    EXPECT_EQ(term.differences(expected), Differences{});

    // And after a diff, which writes wide and narrow glyphs over one another.
    Buffer next = frame;
    next.set_string(0, 1, "ab中│", {});
    expected.set_string(0, 1, "ab??|", {});
    term.write(diff_bytes(frame, next, ascii));
    EXPECT_EQ(term.differences(expected), Differences{});
}

TEST(TuiRenderer, EmptyAndTinyBuffers) {
    const Buffer empty(Rect{0, 0, 80, 0});
    EXPECT_EQ(diff_bytes(empty, empty), "");
    EXPECT_EQ(full_bytes(empty), "\x1b[0m\x1b[2J");
    Buffer one(Rect{0, 0, 1, 1});
    Buffer changed = one;
    changed.set_string(0, 0, "中", {});  // does not fit
    changed.set_string(0, 0, "z", Style{}.with_bold());
    EXPECT_EQ(diff_bytes(one, changed), "\x1b[H\x1b[1mz\x1b[0m");
    EXPECT_EQ(diff_bytes(empty, one), "\x1b[0m\x1b[2J");
}

}  // namespace
}  // namespace tui
