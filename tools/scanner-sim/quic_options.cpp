#include "quic_options.h"

#include <charconv>
#include <string_view>

namespace sim {
namespace {

struct Switch {
    std::string_view name;
    bool QuicOptions::*field;
    std::string_view help;
};

constexpr Switch SWITCHES[] = {
    {"--quic-refuse-auth", &QuicOptions::refuse_auth,
     "scenario: answer every QUIC authentication with {\"status\":\"error\",...}"},
    {"--quic-reply-no-newline", &QuicOptions::reply_without_newline,
     "scenario: answer {\"status\":\"ok\"} without a line feed, then finish the stream"},
    {"--quic-long-reply", &QuicOptions::long_reply,
     "scenario: answer with a line of 4,097 bytes (holding \"ok\") before its line feed"},
    {"--quic-empty-frame", &QuicOptions::empty_frame,
     "scenario: after the snapshot, a stream whose frame has length 0, then an update of row QAFTER"},
    {"--quic-oversize-frame", &QuicOptions::oversize_frame,
     "scenario: after the snapshot, a frame of length 2,000,001 (row QHUGE), then an update of row QAFTER"},
    {"--quic-short-stream", &QuicOptions::short_streams,
     "scenario: after the snapshot, a stream that ends after 2 bytes and one that ends inside its text "
     "(row QSHORT), then an update of row QAFTER"},
    {"--quic-two-frames", &QuicOptions::two_frames,
     "scenario: after the snapshot, one stream with two frames (rows QFIRST, QSECOND), then an update of "
     "row QAFTER"},
    {"--quic-wrong-alpn", &QuicOptions::wrong_alpn,
     "scenario: complete QUIC handshakes without selecting an application protocol"},
};

}  // namespace

util::Result<std::vector<char*>> take_quic_options(int argc, char** argv, QuicOptions& options) {
    std::vector<char*> rest;
    if (argc > 0) rest.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--quic-port" || arg.starts_with("--quic-port=")) {
            std::string_view value;
            if (arg.size() > 11) {
                value = arg.substr(12);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                return util::make_error("option --quic-port needs a value");
            }
            std::uint16_t port = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (error != std::errc() || end != value.data() + value.size()) {
                return util::make_error("bad value for --quic-port: " + std::string(value));
            }
            options.port = port;
            continue;
        }
        bool matched = false;
        for (const auto& entry : SWITCHES) {
            if (arg == entry.name) {
                options.*entry.field = true;
                matched = true;
            }
        }
        if (!matched) rest.push_back(argv[i]);
    }
    return rest;
}

bool adds_frames(const QuicOptions& options) {
    return options.empty_frame || options.oversize_frame || options.short_streams || options.two_frames;
}

std::string quic_usage() {
    std::string text =
        "\nQUIC (with --cert/--key): the same market over QUIC, ALPN \"quillmark-scanner\". Each\n"
        "connection opens a bidirectional stream with {\"action\":\"auth\",\"api_key\":...} and a line\n"
        "feed (checked against --api-key when given) and is answered {\"status\":\"ok\"} and a line\n"
        "feed; then every message comes on a stream of its own behind a 4-byte big-endian length.\n"
        "--close-after-messages closes the connection (code 0, \"bye\") once N messages are\n"
        "acknowledged; --go-dead-after abandons it silently once N are (log line quic-dead).\n"
        "--replay serves the recording here too (log line quic-replayed when it is through).\n"
        "A second line \"listening quic <addr>:<port>\" follows the first.\n\n"
        "QUIC options:\n"
        "  --quic-port PORT          UDP port for QUIC; 0 picks a free one (default: no QUIC)\n";
    for (const auto& entry : SWITCHES) {
        std::string left = "  " + std::string(entry.name);
        if (left.size() < 28) {
            left.resize(28, ' ');
        } else {
            left += "\n" + std::string(28, ' ');
        }
        text += left + std::string(entry.help) + "\n";
    }
    return text;
}

}  // namespace sim
