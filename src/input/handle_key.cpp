/*
 * Applies one key event to the view state, in one of two modes chosen by `search_mode`. While it
 * is on, characters edit the search text and no key quits; otherwise they are commands for
 * scrolling, tabs, search and quitting. Editing the search text or choosing a tab puts the scroll
 * back to 0.
 */
#include "input/handle_key.h"

#include <algorithm>
#include <limits>
#include <string>

#include "model/views.h"
#include "util/utf8.h"

namespace input {
namespace {

using term::KeyCode;

constexpr std::size_t SIZE_MAX_VALUE = std::numeric_limits<std::size_t>::max();

// Compares with the room left before adding: a wrapped sum would be small and throw the view back
// towards the top.
std::size_t saturating_add(std::size_t a, std::size_t b) { return a > SIZE_MAX_VALUE - b ? SIZE_MAX_VALUE : a + b; }
std::size_t saturating_sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

std::size_t scroll_bound(const model::ScannerState& state, std::size_t page) {
    return model::last_page_start(model::visible_count(state), page);
}

void scroll_up(model::ScannerState& state, std::size_t rows) { state.scroll = saturating_sub(state.scroll, rows); }

// Never past the start of the last page.
void scroll_down(model::ScannerState& state, std::size_t rows, std::size_t page) {
    // With a bound of 30, scroll 25 and 10 rows, the sum 35 becomes 30. If the bound has fallen
    // below the current scroll, this moves the view up to it.
    state.scroll = std::min(saturating_add(state.scroll, rows), scroll_bound(state, page));
}

void clear_search(model::ScannerState& state) {
    state.search_mode = false;
    state.search.clear();
    state.scroll = 0;
}

void handle_search_key(const term::KeyEvent& key, model::ScannerState& state) {
    switch (key.code) {
        case KeyCode::Char:
            util::append_utf8(state.search, key.ch);
            state.scroll = 0;
            break;
        case KeyCode::Backspace:
            util::pop_back_utf8(state.search);
            state.scroll = 0;
            break;
        case KeyCode::Enter:
            // Leaves the text in place, so the search outlasts the typing; Esc drops both.
            state.search_mode = false;
            break;
        case KeyCode::Esc:
            clear_search(state);
            break;
        default:
            break;
    }
}

bool handle_normal_char(const term::KeyEvent& key, model::ScannerState& state, std::size_t page) {
    const char32_t c = key.ch;
    if (c == U'q') return true;
    // Returns for a plain 'c' too, so that key never reaches the tab lookup below.
    if (c == U'c') return (key.mods & term::modifiers::CTRL) != 0;
    if (c == U'k') {
        scroll_up(state, 1);
    } else if (c == U'j') {
        scroll_down(state, 1, page);
    } else if (c == U'/') {
        state.search_mode = true;
        state.search.clear();
        state.scroll = 0;
    } else if (const auto tab = model::tab_of_key(c)) {
        state.tab = *tab;
        state.scroll = 0;
    }
    return false;
}

bool handle_normal_key(const term::KeyEvent& key, model::ScannerState& state, std::size_t page) {
    switch (key.code) {
        case KeyCode::Char:
            return handle_normal_char(key, state, page);
        case KeyCode::Up:
            scroll_up(state, 1);
            break;
        case KeyCode::Down:
            scroll_down(state, 1, page);
            break;
        case KeyCode::PageUp:
            scroll_up(state, page);
            break;
        case KeyCode::PageDown:
            scroll_down(state, page, page);
            break;
        case KeyCode::Esc:
            // Here search mode is already off: this drops the text that Enter kept.
            clear_search(state);
            break;
        default:
            break;
    }
    return false;
}

}  // namespace

bool handle_key(const term::KeyEvent& key, model::ScannerState& state, std::size_t page) {
    if (state.search_mode) {
        handle_search_key(key, state);
        return false;
    }
    return handle_normal_key(key, state, page);
}

}  // namespace input
