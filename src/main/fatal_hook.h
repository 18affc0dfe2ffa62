#pragma once

#include <string>

namespace app {

// Installs handlers that give the terminal back (term/modes.h: only the modes that are on) before
// anything fatal ends the process:
// - a std::terminate handler: restore, then the previous handler;
// - crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS): restore, then the
//   previous disposition, so its report and status happen as if the program had not been there;
// - every other signal whose default action ends the process (SIGTERM, SIGINT, SIGHUP, SIGQUIT,
//   SIGUSR1, ... and the real-time signals): restore, then the default action, so the process
//   ends with the signal's usual status (128 + its number in a shell);
// - SIGTSTP: the terminal is given back while the process is stopped, and SIGCONT takes it over
//   again and has the next frame drawn whole.
// The handlers do only async-signal-safe work.
void install_fatal_hook();

// The fatal path of a fault found on another thread: gives the terminal back, writes "Error: "
// and the description to standard error and ends the process with status 1.
[[noreturn]] void fail_fatally(const std::string& description);

}  // namespace app
