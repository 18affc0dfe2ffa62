#include "main/fatal_hook.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "term/modes.h"

namespace app {
namespace {

enum class After : std::uint8_t {
    PreviousDisposition,  // a crash: whatever was installed before reports it
    DefaultAction,        // ends the process with the signal's usual status
};

struct FatalSignal {
    int number;
    After after;
};

// Every signal whose default action ends the process, but SIGKILL and SIGSTOP, which cannot be
// caught, and SIGPIPE, which the program ignores (a closed output is a write error). The
// real-time signals, which have no fixed numbers, end it too: install_fatal_hook adds them.
constexpr FatalSignal FATAL_SIGNALS[] = {
    {SIGSEGV, After::PreviousDisposition},  {SIGBUS, After::PreviousDisposition},
    {SIGFPE, After::PreviousDisposition},   {SIGILL, After::PreviousDisposition},
    {SIGABRT, After::PreviousDisposition},  {SIGTRAP, After::PreviousDisposition},
    {SIGSYS, After::PreviousDisposition},   {SIGTERM, After::DefaultAction},
    {SIGINT, After::DefaultAction},         {SIGHUP, After::DefaultAction},
    {SIGQUIT, After::DefaultAction},        {SIGUSR1, After::DefaultAction},
    {SIGUSR2, After::DefaultAction},        {SIGALRM, After::DefaultAction},
    {SIGVTALRM, After::DefaultAction},      {SIGPROF, After::DefaultAction},
    {SIGXCPU, After::DefaultAction},        {SIGXFSZ, After::DefaultAction},
    {SIGIO, After::DefaultAction},  // also SIGPOLL
    {SIGPWR, After::DefaultAction},         {SIGSTKFLT, After::DefaultAction},
};

constexpr int MAX_SIGNAL = 65;
struct sigaction previous_actions[MAX_SIGNAL];
std::terminate_handler previous_terminate = nullptr;

void set_action(int signal_number, void (*handler)(int), struct sigaction* previous = nullptr) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER lets the re-raised signal reach the restored disposition at once.
    action.sa_flags = SA_NODEFER;
    sigaction(signal_number, &action, previous);
}

void on_terminate() {
    term::restore_terminal_emergency();
    if (previous_terminate) previous_terminate();
    std::abort();
}

// Restores, then puts back the previous disposition and raises the signal again.
void on_crash_signal(int signal_number) {
    term::restore_terminal_emergency();
    sigaction(signal_number, &previous_actions[signal_number], nullptr);
    raise(signal_number);
}

void on_ending_signal(int signal_number) {
    term::restore_terminal_emergency();
    set_action(signal_number, SIG_DFL);
    raise(signal_number);
}

// Gives the terminal back and stops as SIGTSTP does by default; runs on after SIGCONT.
void on_stop_signal(int signal_number) {
    term::suspend_terminal();
    set_action(signal_number, SIG_DFL);
    raise(signal_number);
    set_action(signal_number, on_stop_signal);
    // A stop that did not happen (an orphaned process group discards it): take the terminal again.
    if (term::terminal_suspended()) term::resume_terminal();
}

void on_continue_signal(int) { term::resume_terminal(); }

}  // namespace

void fail_fatally(const std::string& description) {
    term::restore_terminal_emergency();
    std::fprintf(stderr, "Error: %s\n", description.c_str());
    std::_Exit(1);
}

void install_fatal_hook() {
    previous_terminate = std::set_terminate(on_terminate);
    for (const FatalSignal& s : FATAL_SIGNALS) {
        set_action(s.number, s.after == After::DefaultAction ? on_ending_signal : on_crash_signal,
                   &previous_actions[s.number]);
    }
    for (int s = SIGRTMIN; s <= SIGRTMAX && s < MAX_SIGNAL; ++s) set_action(s, on_ending_signal, &previous_actions[s]);
    set_action(SIGTSTP, on_stop_signal);
    set_action(SIGCONT, on_continue_signal);
}

}  // namespace app
