#pragma once
// Keyboard commands: one key event changes the view state or asks to quit.

#include <cstddef>

#include "model/scanner_state.h"
#include "term/event.h"

namespace input {

// Called with the state's lock held. `page` is the number of visible table rows.
// Returns true when the program is to quit. Never fails.
bool handle_key(const term::KeyEvent& key, model::ScannerState& state, std::size_t page);

}  // namespace input
