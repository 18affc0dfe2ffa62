#include "main/screen.h"

#include <cstdio>
#include <utility>

namespace app {
namespace {

tui::Rect full_area(term::Size size) { return tui::Rect{0, 0, size.columns, size.rows}; }

}  // namespace

util::Result<Screen> Screen::create(const tui::TerminalProfile& profile) {
    auto size = term::terminal_size();
    if (!size) return size.error();
    return Screen(full_area(*size), profile);
}

Screen::Screen(Screen&& other) noexcept
    : area_(other.area_),
      buffer_(std::move(other.buffer_)),
      renderer_(std::move(other.renderer_)),
      cursor_hidden_(std::exchange(other.cursor_hidden_, false)) {}

Screen::~Screen() {
    if (!cursor_hidden_) return;
    if (auto shown = show_cursor(); !shown) {
        std::fprintf(stderr, "Failed to show the cursor: %s\n", shown.error().description.c_str());
    }
}

util::Result<void> Screen::draw(const std::function<void(tui::Buffer&)>& draw) {
    // After the program was stopped and continued, nothing on the screen can be trusted.
    if (term::take_redraw_request()) {
        renderer_.invalidate();
        cursor_hidden_ = false;
    }
    // A failed size query keeps the last size; the write below still reports a dead terminal.
    const auto size = term::terminal_size();
    size_read_ = size.ok();
    if (size) area_ = full_area(*size);
    // The renderer gives the buffer back blank, in the size of the frame before; a new size
    // redraws the whole screen.
    if (buffer_.area() != area_) buffer_.resize(area_);
    draw(buffer_);
    const std::string& bytes = renderer_.render_and_take(buffer_);
    if (cursor_hidden_) return term::write_stdout(bytes);
    cursor_hidden_ = true;  // even if the write fails part-way, the cursor may be hidden now
    term::note_cursor_hidden(true);
    return term::write_stdout(std::string(term::HIDE_CURSOR) + bytes);
}

util::Result<void> Screen::show_cursor() {
    if (auto written = term::write_stdout(term::SHOW_CURSOR); !written) return written;
    cursor_hidden_ = false;
    term::note_cursor_hidden(false);
    return {};
}

}  // namespace app
