#pragma once
// The terminal object: the frame buffer and the writer of changed cells on standard output.

#include <functional>

#include "term/terminal.h"
#include "tui/buffer.h"
#include "tui/renderer.h"
#include "util/result.h"

namespace app {

class Screen {
public:
    // Queries the terminal size once for the initial buffer.
    static util::Result<Screen> create();

    Screen(Screen&& other) noexcept;
    Screen& operator=(Screen&&) = delete;
    // Shows the cursor again when it is still hidden; a failure is reported on standard error.
    ~Screen();

    // Adjusts the buffer to the terminal size, lets `draw` fill it and writes the changed cells.
    util::Result<void> draw(const std::function<void(tui::Buffer&)>& draw);

    util::Result<void> show_cursor();

private:
    explicit Screen(tui::Rect area) : area_(area), buffer_(area) {}

    tui::Rect area_;      // the terminal's area as last read
    tui::Buffer buffer_;  // the frame being drawn; the renderer keeps the one on screen
    tui::Renderer renderer_;
    bool cursor_hidden_ = false;
};

}  // namespace app
