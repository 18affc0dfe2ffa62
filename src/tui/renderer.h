#pragma once
// Turns the difference between two buffers into escape sequences. Pure: it writes into a string.

#include <string>

#include "tui/buffer.h"

namespace tui {

// Appends to `out` the bytes that turn a terminal showing `previous` into one showing `next`:
// only changed cells, short cursor moves, only the style changes needed. When the areas differ
// it clears the screen and redraws every cell (write_full). Leaves the style reset at the end, and
// appends nothing at all when nothing changed. Cells set directly through Buffer::at that are not
// printable text one or two columns wide are shown as blanks, so no cell can send control bytes.
void write_diff(const Buffer& previous, const Buffer& next, std::string& out);

// Appends the bytes that draw every cell of `next` on a cleared screen: a style reset and a clear,
// then every cell that is not a blank in the default style (the clear has drawn those).
void write_full(const Buffer& next, std::string& out);

// Keeps the last frame that was written, so each frame writes only what changed.
class Renderer {
public:
    // Returns the bytes for `next` and remembers a copy of it as the current screen.
    const std::string& render(const Buffer& next);
    // The same without the copy: `next` becomes the current screen, and `next` is left blank (every
    // cell Cell{}) in the area of the screen before it, which may differ from its own, for the
    // caller to draw the next frame in.
    const std::string& render_and_take(Buffer& next);
    // Forgets the screen contents, so the next render redraws everything.
    void invalidate();

private:
    // Sets out_ to the bytes for `next`. True when they are a diff against the screen before (same
    // area), each of whose rows is then blanked once compared when `blank_compared`.
    bool write(const Buffer& next, bool blank_compared);

    Buffer previous_;
    bool valid_ = false;
    std::string out_;
};

}  // namespace tui
