#pragma once
// Turns frames into the escape sequences that show them on a terminal. Pure: it writes into a
// string.

#include <string>

#include "tui/buffer.h"
#include "tui/style.h"

namespace tui {

// What the terminal at hand needs of the bytes, beyond the cells. The default writes the cells as
// they are.
struct TerminalProfile {
    // Written where a cell's colour is the default: a colour here draws the screen's own, where
    // the default (no colour set) leaves the terminal's own.
    Color default_fg{};
    Color default_bg{};
    // Only ASCII reaches the terminal: each drawing character (box lines, dots, arrows) as its
    // ASCII stand-in, any other character beyond ASCII as "?" in each of its cells.
    bool ascii_only = false;

    bool operator==(const TerminalProfile&) const = default;
};

// Keeps the frame on screen, so that each frame writes only what changed.
class Renderer {
public:
    explicit Renderer(TerminalProfile profile = {}) : profile_(profile) {}

    // Returns the bytes that turn the screen into one showing `next`: only the changed cells,
    // short cursor moves and only the style changes needed, the style reset at the end, and nothing
    // at all when nothing changed. The first frame, a frame after invalidate() and a frame of
    // another size clear the screen and draw every cell. `next` becomes the frame on screen, and
    // the buffer is handed back blank (every cell Cell{}) in the area of the frame before it, which
    // may differ from its own, for the caller to draw the next frame in.
    // Cells set directly through Buffer::at that are not printable text one or two columns wide
    // are shown as blanks, so no cell can send control bytes.
    const std::string& render_and_take(Buffer& next);
    // Forgets the screen contents, so the next frame is drawn whole.
    void invalidate() { valid_ = false; }

private:
    TerminalProfile profile_;
    Buffer shown_;
    bool valid_ = false;
    std::string out_;
};

}  // namespace tui
