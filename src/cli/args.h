#pragma once
// The program's settings, read once from the command line.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/command_line.h"

namespace cli {

inline constexpr std::string_view DEFAULT_URL = "wss://scanner.quillmark.net/api/ws/scanner";
inline constexpr std::string_view DEFAULT_QUIC_URL = "quic://scanner.quillmark.net:4433";
inline constexpr std::uint64_t DEFAULT_MAX_ROWS = 50;
inline constexpr std::string_view DEFAULT_PROTOCOL = "ws";

struct Args {
    std::string url{DEFAULT_URL};
    std::uint64_t max_rows = DEFAULT_MAX_ROWS;
    std::string protocol{DEFAULT_PROTOCOL};
    std::string quic_url{DEFAULT_QUIC_URL};
    std::optional<std::string> api_key;

    bool operator==(const Args&) const = default;
};

// The transport the client takes: QUIC for exactly "quic", WebSocket for anything else.
inline bool uses_quic(const Args& args) { return args.protocol == "quic"; }

using ParseOutcome = std::variant<Args, Exit>;

// `args` excludes the program name. Pure: prints nothing.
ParseOutcome parse_args(std::span<const std::string_view> args);

// The client's options, writing into `args`: scanner-probe takes the same rows.
std::vector<Option> client_options(Args& args);

std::string help_text();
std::string version_line();

}  // namespace cli
