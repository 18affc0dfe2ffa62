#pragma once
// How the screen meets the terminal it is drawn on: its background and the locale's character set.

#include "term/event.h"
#include "term/terminal.h"
#include "tui/renderer.h"

namespace app {

// Whether `background` is light: black text on it has more contrast than white (WCAG relative
// luminance).
bool is_light(const term::Rgb& background);

// The screen's colours are made for a dark terminal. On a background the terminal reports light,
// the screen paints that look itself: the terminal's default colours become black for the
// background and white for the text, so every text keeps the contrast it has on a dark terminal.
// On a dark terminal, and on one that did not say, the defaults stay the terminal's own. Outside a
// UTF-8 locale the screen is written in ASCII.
tui::TerminalProfile screen_profile(const term::TerminalColors& colors, bool utf8);

}  // namespace app
