#pragma once
// scanner-probe's command line: the client's connection options plus the probe's own.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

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

struct ProbeOptions {
    std::string url{cli::DEFAULT_URL};
    std::string protocol{cli::DEFAULT_PROTOCOL};
    std::string quic_url{cli::DEFAULT_QUIC_URL};
    std::optional<std::string> api_key;
    unsigned seconds = 5;
    bool json = false;
    bool roots = false;
    std::optional<std::string> record_path;
};

// Help or version (status 0, standard output) or a bad command line (status 2, standard error).
struct ProbeExit {
    int status = 0;
    std::string text;
};

std::variant<ProbeOptions, ProbeExit> parse_probe_args(std::span<const std::string_view> args);

std::string probe_help_text();

}  // namespace probe
