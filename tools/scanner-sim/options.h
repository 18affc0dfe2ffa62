#pragma once
// The simulator's command line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cli/command_line.h"
#include "quic_options.h"

namespace sim {

struct SimOptions {
    // Where to listen (loopback only).
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;  // 0: any free port, printed on the first line
    std::string cert_file;   // with key_file: serve wss instead of ws
    std::string key_file;
    std::string tls_version;  // "1.2" or "1.3" pins the server to that version; empty: both
    std::optional<std::string> api_key;

    // The market and its pace.
    std::size_t symbols = 3000;
    double rate = 20.0;  // update messages a second; 0: as fast as the client reads them
    std::size_t rows = 50;
    double afterhours_interval = 2.0;  // seconds between after-hours lists
    std::uint64_t seed = 1;
    std::size_t pregenerate = 0;  // N > 0: make N updates up front and send them round and round

    bool log = false;  // one line per connection event on stdout

    // Instead of the market: the messages of a recording, each connection from its start.
    std::string replay_file;
    double speed = 1.0;  // 2: twice as fast; 0: every message at once

    // Scenarios for tests.
    bool close_after_handshake = false;
    std::size_t close_after_messages = 0;  // 0: never
    bool binary = false;
    bool invalid_utf8 = false;
    bool malformed = false;
    bool ping_payload = false;
    bool huge = false;
    std::size_t huge_bytes = 64u * 1024 * 1024 + 1;
    bool stall = false;
    std::string messages_file;  // not empty: the file's lines are the feed, instead of the market
    std::optional<unsigned> refuse_upgrade;     // answer every upgrade request with this HTTP status
    std::optional<std::uint16_t> close_code;    // WebSocket close code of the close scenarios (default 1000)
    std::optional<std::size_t> go_dead_after;   // after N messages, neither read nor write, socket kept open
};

// The whole command line.
struct SimCommandLine {
    SimOptions options;
    QuicOptions quic;
};

// `words` excludes the program name. Help, version or a refused command line (with its reason,
// options that do not go together included) end the process.
std::variant<SimCommandLine, cli::Exit> parse_sim_args(std::span<const std::string_view> words);

std::string sim_help_text();

}  // namespace sim
