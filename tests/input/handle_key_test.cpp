/*
 * Drives input::handle_key with single key presses and compares the view state and the quit result
 * with what a table expects. The rule behind the scrolling cases is a bound of row count less
 * page, never below 0. Two further tests check where that count comes from, and that the bound
 * fits what app::draw_frame puts on the screen. Each table case and each key code tried starts
 * from a newly filled state, so cases don't depend on their order.
 */
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "input/handle_key.h"
#include "main/draw_frame.h"

namespace {

using term::KeyCode;
using term::KeyEvent;
namespace mods = term::modifiers;

// The largest scroll or page possible. Cases with it fail if the handler adds scroll and page and
// lets the sum wrap round: MAX - 1 plus a page of 10 would come out as 8 instead of ending at the
// bound of 40.
constexpr std::size_t MAX = std::numeric_limits<std::size_t>::max();

// The part of the scanner state that a key may change, gathered in one value so that a case also
// notices a change to a field it isn't about.
struct View {
    bool search_mode = false;
    // Text here while search_mode is false is a kept filter, as Enter leaves it: it goes on
    // narrowing the rows until Esc clears it.
    std::string search;
    // Counted from 0, so the digit 1 selects tab 0 and the digit 9 selects tab 8, the after-hours
    // view.
    std::size_t tab = 0;
    // Number of rows skipped above the first one shown; with 32 the table starts at the 33rd row.
    std::size_t scroll = 0;
    bool operator==(const View&) const = default;
};

// Lets GoogleTest print both views in readable form when a comparison fails.
std::ostream& operator<<(std::ostream& out, const View& v) {
    return out << "{mode " << v.search_mode << ", search \"" << v.search << "\", tab " << v.tab << ", scroll "
               << v.scroll << "}";
}

// One key press: the state is set to `before`, `key` is handled with `page`, and the result must
// equal `after` and `quit`. The last two fields have defaults, so a case names them only when it
// quits or needs after-hours rows.
struct KeyCase {
    const char* name;
    View before;
    KeyEvent key;
    // Rows that Page Up and Page Down move by, and also what is taken off the row count to get the
    // lowest scroll position. It may be 0, in which case the bound is the count itself.
    std::size_t page;
    std::size_t rows;  // regular rows, all in every view while the search is empty
    View after;
    bool quit = false;
    // Rows of the after-hours list, which tab 8 counts in place of `rows`: with 5 of them and a
    // page of 3, Down stops at 2.
    std::size_t ah_rows = 0;
};

KeyEvent ch(char32_t c, std::uint8_t m = mods::NONE) { return KeyEvent::character(c, m); }
KeyEvent named(KeyCode k, std::uint8_t m = mods::NONE) { return KeyEvent::named(k, m); }

const View AT_0{};
const View AT_5{false, "", 0, 5};
const View KEPT{false, "NV", 3, 7};  // a kept filter, some tab and scroll
// Tab and scroll are not 0, so that a key which wrongly resets either of them shows up in the
// result.
const View TYPING{true, "AB", 2, 7};

View scrolled(std::size_t scroll, std::size_t tab = 0) { return View{false, "", tab, scroll}; }
// Tab 2 matches TYPING. Scroll defaults to 0 because each edit of the search goes back to the top:
// from TYPING at scroll 7, typing "q" gives "ABq" at 0.
View typed(std::string search, std::size_t scroll = 0) { return View{true, std::move(search), 2, scroll}; }

// Down and Page Down add first and then clamp: with 50 rows and a page of 10, Down from 45 gives
// min(46, 40) = 40, so a scroll left too far down is pulled back. Up and Page Up only subtract,
// stopping at 0, and don't look at the count: Up from 45 gives 44. Backspace removes a whole UTF-8
// character, not a byte, so "A😀" becomes "A". Code points that UTF-8 can't encode are typed as
// U+FFFD, the bytes EF BF BD.
const KeyCase KEY_CASES[] = {
    // Quitting: only "q" (any modifiers) and Control+C, only in normal mode.
    {"q quits", AT_5, ch(U'q'), 10, 50, AT_5, true},
    {"ctrl q quits", AT_5, ch(U'q', mods::CTRL), 10, 50, AT_5, true},
    {"alt q quits", AT_5, ch(U'q', mods::ALT), 10, 50, AT_5, true},
    {"ctrl c quits", AT_5, ch(U'c', mods::CTRL), 10, 50, AT_5, true},
    {"ctrl alt c quits", AT_5, ch(U'c', mods::CTRL | mods::ALT), 10, 50, AT_5, true},
    {"c alone does nothing", AT_5, ch(U'c'), 10, 50, AT_5},
    {"alt c does nothing", AT_5, ch(U'c', mods::ALT), 10, 50, AT_5},
    {"capital Q does nothing", AT_5, ch(U'Q'), 10, 50, AT_5},
    {"ctrl capital C does nothing", AT_5, ch(U'C', mods::CTRL), 10, 50, AT_5},
    {"capital J does nothing", AT_5, ch(U'J'), 10, 50, AT_5},
    {"capital K does nothing", AT_5, ch(U'K'), 10, 50, AT_5},

    // Scrolling by one, bounded by count - page (50 - 10 = 40).
    {"up at 0", AT_0, named(KeyCode::Up), 10, 50, AT_0},
    {"up", AT_5, named(KeyCode::Up), 10, 50, scrolled(4)},
    {"k", AT_5, ch(U'k'), 10, 50, scrolled(4)},
    {"down", AT_5, named(KeyCode::Down), 10, 50, scrolled(6)},
    {"j", AT_5, ch(U'j'), 10, 50, scrolled(6)},
    {"alt j", AT_5, ch(U'j', mods::ALT), 10, 50, scrolled(6)},
    {"down to the bound", scrolled(39), named(KeyCode::Down), 10, 50, scrolled(40)},
    {"down at the bound", scrolled(40), named(KeyCode::Down), 10, 50, scrolled(40)},
    {"down above the bound moves back", scrolled(45), named(KeyCode::Down), 10, 50, scrolled(40)},
    {"j above the bound moves back", scrolled(MAX), ch(U'j'), 10, 50, scrolled(40)},
    {"up above the bound ignores count", scrolled(45), named(KeyCode::Up), 10, 50, scrolled(44)},
    {"down when all rows fit", scrolled(3), named(KeyCode::Down), 10, 5, scrolled(0)},
    {"down with no rows", AT_0, named(KeyCode::Down), 10, 0, AT_0},

    // Paging.
    {"page up below a page", AT_5, named(KeyCode::PageUp), 10, 50, scrolled(0)},
    {"page up", scrolled(25), named(KeyCode::PageUp), 10, 50, scrolled(15)},
    {"page down", AT_5, named(KeyCode::PageDown), 10, 50, scrolled(15)},
    {"page down to the bound", scrolled(35), named(KeyCode::PageDown), 10, 50, scrolled(40)},
    {"page down above the bound moves back", scrolled(60), named(KeyCode::PageDown), 10, 50, scrolled(40)},
    {"page down when all rows fit", scrolled(3), named(KeyCode::PageDown), 10, 5, scrolled(0)},
    {"page down, huge page", AT_5, named(KeyCode::PageDown), MAX, 50, scrolled(0)},
    {"page up, huge page", scrolled(MAX), named(KeyCode::PageUp), MAX, 50, scrolled(0)},
    {"page down, huge scroll", scrolled(MAX - 1), named(KeyCode::PageDown), 10, 50, scrolled(40)},

    // Page 0 (a terminal under 12 rows).
    {"page 0: page up stays", scrolled(7), named(KeyCode::PageUp), 0, 50, scrolled(7)},
    {"page 0: page down stays", scrolled(7), named(KeyCode::PageDown), 0, 50, scrolled(7)},
    {"page 0: page down lowers to count", scrolled(60), named(KeyCode::PageDown), 0, 50, scrolled(50)},
    {"page 0: down up to count", scrolled(49), named(KeyCode::Down), 0, 50, scrolled(50)},
    {"page 0: down at count", scrolled(50), named(KeyCode::Down), 0, 50, scrolled(50)},
    {"page 0: down from the top of the range", scrolled(MAX), named(KeyCode::Down), 0, 50, scrolled(50)},

    // The after-hours view counts its own rows (5 here, not the 50 regular ones).
    {"after hours down", scrolled(0, 8), named(KeyCode::Down), 3, 50, scrolled(1, 8), false, 5},
    {"after hours down bound", scrolled(10, 8), named(KeyCode::Down), 3, 50, scrolled(2, 8), false, 5},
    {"after hours page down", scrolled(0, 8), named(KeyCode::PageDown), 3, 50, scrolled(2, 8), false, 5},

    // Search, tabs, Esc in normal mode.
    {"slash starts an empty search", KEPT, ch(U'/'), 10, 50, View{true, "", 3, 0}},
    {"digit selects a tab", KEPT, ch(U'1'), 10, 50, View{false, "NV", 0, 0}},
    {"9 selects after hours", KEPT, ch(U'9'), 10, 50, View{false, "NV", 8, 0}},
    {"alt digit selects a tab", KEPT, ch(U'5', mods::ALT), 10, 50, View{false, "NV", 4, 0}},
    {"current tab's digit resets scroll", KEPT, ch(U'4'), 10, 50, View{false, "NV", 3, 0}},
    {"0 does nothing", KEPT, ch(U'0'), 10, 50, KEPT},
    {"esc clears a kept search", KEPT, named(KeyCode::Esc), 10, 50, View{false, "", 3, 0}},
    {"other character does nothing", KEPT, ch(U'x'), 10, 50, KEPT},
    {"enter does nothing", KEPT, named(KeyCode::Enter), 10, 50, KEPT},
    {"backspace does nothing", KEPT, named(KeyCode::Backspace), 10, 50, KEPT},
    {"home does nothing", KEPT, named(KeyCode::Home), 10, 50, KEPT},
    {"end does nothing", KEPT, named(KeyCode::End), 10, 50, KEPT},
    {"left does nothing", KEPT, named(KeyCode::Left), 10, 50, KEPT},
    {"tab does nothing", KEPT, named(KeyCode::Tab), 10, 50, KEPT},
    {"delete does nothing", KEPT, named(KeyCode::Delete), 10, 50, KEPT},
    {"f1 does nothing", KEPT, KeyEvent{KeyCode::F, 0, 1, mods::NONE}, 10, 50, KEPT},

    // Search mode: every character is typed, nothing quits.
    {"typed q", TYPING, ch(U'q'), 10, 50, typed("ABq")},
    {"typed j", TYPING, ch(U'j'), 10, 50, typed("ABj")},
    {"typed k", TYPING, ch(U'k'), 10, 50, typed("ABk")},
    {"typed digit keeps tab", TYPING, ch(U'1'), 10, 50, typed("AB1")},
    {"typed ctrl c", TYPING, ch(U'c', mods::CTRL), 10, 50, typed("ABc")},
    {"typed slash", TYPING, ch(U'/'), 10, 50, typed("AB/")},
    {"typed capital", TYPING, ch(U'Q', mods::SHIFT), 10, 50, typed("ABQ")},
    {"typed blank", TYPING, ch(U' '), 10, 50, typed("AB ")},
    {"typed two bytes", TYPING, ch(U'é'), 10, 50, typed("ABé")},
    {"typed three bytes", TYPING, ch(U'€'), 10, 50, typed("AB€")},
    {"typed four bytes", TYPING, ch(U'😀'), 10, 50, typed("AB😀")},
    {"typed surrogate becomes replacement", TYPING, ch(char32_t(0xD800)), 10, 50, typed("AB\xEF\xBF\xBD")},
    {"typed beyond unicode becomes replacement", TYPING, ch(char32_t(0x110000)), 10, 50, typed("AB\xEF\xBF\xBD")},
    {"backspace", TYPING, named(KeyCode::Backspace), 10, 50, typed("A")},
    {"backspace on empty resets scroll", typed("", 7), named(KeyCode::Backspace), 10, 50, typed("")},
    {"backspace two bytes", typed("Aé", 7), named(KeyCode::Backspace), 10, 50, typed("A")},
    {"backspace three bytes", typed("€", 7), named(KeyCode::Backspace), 10, 50, typed("")},
    {"backspace four bytes", typed("A😀", 7), named(KeyCode::Backspace), 10, 50, typed("A")},
    {"enter keeps text and scroll", TYPING, named(KeyCode::Enter), 10, 50, View{false, "AB", 2, 7}},
    {"esc clears the search", TYPING, named(KeyCode::Esc), 10, 50, View{false, "", 2, 0}},
    {"up in search mode", TYPING, named(KeyCode::Up), 10, 50, TYPING},
    {"down in search mode", TYPING, named(KeyCode::Down), 10, 50, TYPING},
    {"page down in search mode", TYPING, named(KeyCode::PageDown), 10, 50, TYPING},
    {"delete in search mode", TYPING, named(KeyCode::Delete), 10, 50, TYPING},
};

model::SymbolRow row(int i) {
    model::SymbolRow r;
    char sym[8];
    // Two digits with a leading zero, so that the search "S0" matches S01 to S09 and none of S10
    // to S50.
    std::snprintf(sym, sizeof sym, "S%02d", i);
    r.sym = sym;
    r.last = 10.0;
    r.vol = 1'000'000 - i;  // S01 has the most volume, so the Volume view lists S01 to Snn
    return r;
}

// Regular rows are numbered from 1 and have distinct symbols. The after-hours rows are identical,
// since the cases use only how many there are.
void fill(model::ScannerState& state, std::size_t rows, std::size_t ah_rows) {
    for (std::size_t i = 1; i <= rows; ++i) state.rows.put(row(int(i)));
    for (std::size_t i = 0; i < ah_rows; ++i) state.ah_rows.push_back(model::AhRow{"AH", {}, 1.0, 1.0, 1.0, 1, 1.0});
}

TEST(HandleKey, Commands) {
    for (const KeyCase& c : KEY_CASES) {
        model::ScannerState state(1000);
        fill(state, c.rows, c.ah_rows);
        state.search_mode = c.before.search_mode;
        state.search = c.before.search;
        state.tab = c.before.tab;
        state.scroll = c.before.scroll;

        const bool quit = input::handle_key(c.key, state, c.page);
        EXPECT_EQ(quit, c.quit) << c.name;
        // The extra parentheses are needed: the preprocessor would otherwise split the macro's
        // arguments at the commas inside the braces.
        EXPECT_EQ((View{state.search_mode, state.search, state.tab, state.scroll}), c.after) << c.name;
        // A key may change the view but must leave the data alone.
        EXPECT_EQ(state.rows.size(), c.rows) << c.name;
        EXPECT_EQ(state.ah_rows.size(), c.ah_rows) << c.name;
    }
}

// The count follows the search: a narrowing search pulls Down back to the new bound.
TEST(HandleKey, CountFollowsTheSearch) {
    model::ScannerState state(1000);
    fill(state, 50, 0);
    state.search = "S0";  // S01 to S09
    state.scroll = 30;
    // Nine rows match and the page is 4, so the bound is 9 - 4 = 5, and Down from 30 lands there
    // instead of on 31.
    input::handle_key(named(KeyCode::Down), state, 4);
    EXPECT_EQ(state.scroll, 5u);
    state.max_rows = 6;  // the row limit bounds the count too
    // The limit cuts the nine matches to 6, so the bound is 6 - 4 = 2; Page Down from 5 would
    // reach 9 and is pulled back.
    input::handle_key(named(KeyCode::PageDown), state, 4);
    EXPECT_EQ(state.scroll, 2u);
}

// In a 30-row terminal, paging and scrolling down reach the last of 50 rows, and the frame shows it.
TEST(HandleKey, LastRowReachableAndDrawn) {
    const std::size_t page = app::page_size(30);
    // The scroll and line numbers below are worked out from a page of 18, so the test stops here
    // if that changes.
    ASSERT_EQ(page, 18u);
    for (KeyCode code : {KeyCode::PageDown, KeyCode::Down}) {
        model::SharedState shared(1000);
        fill(shared.state, 50, 0);
        // More presses than needed: Page Down gets there in two (18, then 36 cut to 32) and Down
        // in 32. The rest show that the scroll stays at the bound.
        for (int i = 0; i < 100; ++i) input::handle_key(named(code), shared.state, page);
        EXPECT_EQ(shared.state.scroll, 32u);

        // The height must be the 30 given to page_size, or the page and the drawn rows would not
        // agree.
        tui::Buffer buffer(tui::Rect{0, 0, 200, 30});
        app::FrameScratch scratch;
        app::draw_frame(shared, buffer, scratch);
        EXPECT_EQ(buffer.line_text(27).rfind("│ S50 ", 0), 0u) << buffer.line_text(27);
        EXPECT_EQ(buffer.line_text(10).rfind("│ S33 ", 0), 0u) << buffer.line_text(10);
        // The footer shows the position counted from 1, scroll + 1, over the row count.
        EXPECT_NE(buffer.line_text(28).find("33/50"), std::string::npos) << buffer.line_text(28);
    }
}

}  // namespace
