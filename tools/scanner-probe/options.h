#pragma once
// scanner-probe's command line: the client's options, parsed by the client's own rows, plus the
// probe's.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/args.h"

namespace probe {

// Exit status, one per failure class.
enum ExitCode : int {
    EXIT_CONNECTED = 0,
    EXIT_INTERNAL = 1,
    EXIT_USAGE = 2,
    EXIT_URL = 3,
    EXIT_RESOLVE = 4,
    EXIT_TCP = 5,
    EXIT_TLS = 6,
    EXIT_UPGRADE = 7,
    EXIT_QUIC_HANDSHAKE = 8,
    EXIT_AUTH = 9,
    EXIT_NO_VALID_MESSAGE = 10,
};

inline constexpr unsigned DEFAULT_SECONDS = 5;
inline constexpr unsigned DEFAULT_STEP_TIMEOUT = 10;

struct ProbeOptions {
    cli::Args client;  // as scanner-tui reads them; max_rows is not used
    unsigned seconds = DEFAULT_SECONDS;  // 0: connect only
    unsigned timeout = DEFAULT_STEP_TIMEOUT;  // seconds for each step of connecting
    bool json = false;
    bool messages = false;  // a line for each message, beside the summary
    bool roots = false;
    std::optional<std::string> record_path;
    // Where the client would quietly do something the user may not expect, in words.
    std::vector<std::string> warnings;
};

// Help or version (status 0, standard output) or a bad command line (status 2, standard error).
std::variant<ProbeOptions, cli::Exit> parse_probe_args(std::span<const std::string_view> args);

std::string probe_help_text();

// What the client does with these options that the user may not expect: a --protocol other than
// "quic" and "ws", a URL option the chosen protocol does not use, a second or empty API key.
std::vector<std::string> client_surprises(const cli::Args& args, const cli::Given& given);

}  // namespace probe
