#include "main/fatal_hook.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "term/terminal.h"

namespace app {
namespace {

std::atomic<bool> terminal_engaged{false};
std::terminate_handler previous_terminate = nullptr;

constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int TERMINATION_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr int MAX_SIGNAL = 65;
struct sigaction previous_actions[MAX_SIGNAL];

void restore_once() noexcept {
    if (terminal_engaged.exchange(false)) term::restore_terminal_emergency();
}

void on_terminate() {
    restore_once();
    if (previous_terminate) previous_terminate();
    std::abort();
}

// Restores, then puts back the previous disposition and raises the signal again, so the
// usual report and termination happen as if the program had not been there.
void on_crash_signal(int signal_number) {
    restore_once();
    sigaction(signal_number, &previous_actions[signal_number], nullptr);
    raise(signal_number);
}

void on_termination_signal(int signal_number) {
    restore_once();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
}

void install(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER lets the re-raised signal reach the restored disposition at once.
    action.sa_flags = SA_NODEFER;
    sigaction(signal_number, &action, &previous_actions[signal_number]);
}

}  // namespace

void fail_fatally(const std::string& description) {
    restore_once();
    std::fprintf(stderr, "Error: %s\n", description.c_str());
    std::_Exit(1);
}

void set_terminal_engaged(bool engaged) noexcept { terminal_engaged.store(engaged); }

void install_fatal_hook() {
    previous_terminate = std::set_terminate(on_terminate);
    for (int s : CRASH_SIGNALS) install(s, on_crash_signal);
    for (int s : TERMINATION_SIGNALS) install(s, on_termination_signal);
}

}  // namespace app
