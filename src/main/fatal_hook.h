#pragma once

#include <string>

namespace app {

// Installs handlers that restore the terminal before a crash report or a termination signal
// ends the process: a std::terminate handler (restore, then the previous handler), handlers for
// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (restore, then the previous disposition), and for
// SIGTERM, SIGHUP and SIGQUIT (restore, then the default action). Restoring is async-signal-safe
// and happens only while the terminal is engaged.
void install_fatal_hook();

// The fatal path of a fault found on another thread: restores the terminal if it is engaged,
// writes "Error: " and the description to standard error and ends the process with status 1.
[[noreturn]] void fail_fatally(const std::string& description);

// Marks whether the terminal is in the program's mode (raw, alternate screen, mouse capture),
// so the hook restores it only then.
void set_terminal_engaged(bool engaged) noexcept;

}  // namespace app
