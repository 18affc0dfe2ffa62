#pragma once
// The terminal object: the frame buffer and the writer of changed cells on standard output.

#include <cstdint>
#include <functional>
#include <optional>

#include "term/terminal.h"
#include "tui/buffer.h"
#include "tui/renderer.h"
#include "util/result.h"

namespace app {

class Screen {
public:
    // Queries the terminal size once for the initial buffer; the frames are written for a
    // terminal with `profile`.
    static util::Result<Screen> create(const tui::TerminalProfile& profile);

    Screen(Screen&& other) noexcept;
    Screen& operator=(Screen&&) = delete;
    // Shows the cursor again when it is still hidden; a failure is reported on standard error.
    ~Screen();

    // Adjusts the buffer to the terminal size, lets `draw` fill it and writes the changed cells.
    util::Result<void> draw(const std::function<void(tui::Buffer&)>& draw);

    util::Result<void> show_cursor();

    // The terminal's rows as the last draw read them, or nothing when that query failed.
    std::optional<std::uint16_t> rows_read() const { return size_read_ ? std::optional(area_.height) : std::nullopt; }

private:
    Screen(tui::Rect area, const tui::TerminalProfile& profile) : area_(area), buffer_(area), renderer_(profile) {}

    tui::Rect area_;      // the terminal's area as last read
    bool size_read_ = true;  // whether the last query of the size succeeded
    tui::Buffer buffer_;  // the frame being drawn; the renderer keeps the one on screen
    tui::Renderer renderer_;
    bool cursor_hidden_ = false;
};

}  // namespace app
