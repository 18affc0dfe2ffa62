#pragma once
// The program's terminal modes: raw mode on standard input; the alternate screen, mouse capture
// and the hidden cursor on standard output. Each is recorded as it is switched on, so every way
// out switches off exactly what was switched on, and nothing on a terminal never taken over.

#include <string_view>

#include "util/result.h"

namespace term {

inline constexpr std::string_view ENTER_ALTERNATE_SCREEN = "\x1b[?1049h";
inline constexpr std::string_view LEAVE_ALTERNATE_SCREEN = "\x1b[?1049l";
// Clicks and drags (normal and button-event tracking) in the SGR or urxvt encoding: enough for
// the terminal to leave the mouse to the program. Not any-event tracking (1003), which reports
// every move of the mouse over the window, all of them ignored.
inline constexpr std::string_view ENABLE_MOUSE_CAPTURE = "\x1b[?1000h\x1b[?1002h\x1b[?1015h\x1b[?1006h";
inline constexpr std::string_view DISABLE_MOUSE_CAPTURE = "\x1b[?1006l\x1b[?1015l\x1b[?1002l\x1b[?1000l";
inline constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";
inline constexpr std::string_view HIDE_CURSOR = "\x1b[?25l";

// Raw mode on standard input; the mode before it is saved and restored exactly. Enabling twice
// keeps the first saved mode; disabling when not enabled does nothing. Main thread only.
util::Result<void> enable_raw_mode();
util::Result<void> disable_raw_mode();

// On standard output: enters the alternate screen, then enables mouse capture. Main thread only.
util::Result<void> enter_full_screen();
// Leaves the alternate screen, then disables mouse capture, each only when it is on; nothing is
// written when neither is. Main thread only.
util::Result<void> leave_full_screen();

// Records that the caller has written HIDE_CURSOR or SHOW_CURSOR.
void note_cursor_hidden(bool hidden) noexcept;

// The restores below are async-signal-safe (write(2) and tcsetattr only, no allocation, no
// locks, errno kept), for signal handlers and the crash hook. Each step is best effort; a screen
// step that fails skips the screen steps after it.

// For a signal that ends the program: raw mode off, alternate screen left, mouse capture off,
// cursor shown; each only when it is on.
void restore_terminal_emergency() noexcept;

// Before the process stops (SIGTSTP): switches off what is on, as restore_terminal_emergency does,
// but keeps it recorded for resume_terminal.
void suspend_terminal() noexcept;
// After the process continues (SIGCONT), or when a stop did not happen: switches the recorded
// modes on again (raw mode, alternate screen, mouse capture) and asks for a full redraw, which
// hides the cursor again. Also after a stop the program did not see coming (SIGSTOP): the shell
// may have set its own terminal mode meanwhile.
void resume_terminal() noexcept;
// True between suspend_terminal and resume_terminal.
bool terminal_suspended() noexcept;

// True once after resume_terminal: the screen's contents are unknown and must be drawn whole,
// with the cursor hidden anew.
bool take_redraw_request() noexcept;

}  // namespace term
