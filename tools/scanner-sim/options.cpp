#include "options.h"

#include <charconv>
#include <cmath>
#include <set>
#include <functional>
#include <string_view>
#include <vector>

namespace sim {
namespace {

// One command-line option: a switch when `value_name` is empty. New servers add rows here.
struct OptionSpec {
    std::string_view name;
    std::string_view value_name;
    std::string_view help;
    std::function<bool(SimOptions&, std::string_view)> apply;
};

template <class Number>
bool parse_number(std::string_view text, Number& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

template <class Number>
std::function<bool(SimOptions&, std::string_view)> number_into(Number SimOptions::*field) {
    return [field](SimOptions& options, std::string_view text) { return parse_number(text, options.*field); };
}

template <class Number>
std::function<bool(SimOptions&, std::string_view)> optional_number_into(std::optional<Number> SimOptions::*field) {
    return [field](SimOptions& options, std::string_view text) {
        Number number{};
        if (!parse_number(text, number)) return false;
        options.*field = number;
        return true;
    };
}

// Codes a close frame may carry (RFC 6455 and the IANA registry); 1004-1006 and 1015 never go
// on the wire.
bool sendable_close_code(std::uint16_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

std::function<bool(SimOptions&, std::string_view)> flag_into(bool SimOptions::*field) {
    return [field](SimOptions& options, std::string_view) {
        options.*field = true;
        return true;
    };
}

const std::vector<OptionSpec>& option_specs() {
    static const std::vector<OptionSpec> table = {
        {"--host", "ADDR", "loopback address to listen on (default 127.0.0.1; ::1 for IPv6)",
         [](SimOptions& o, std::string_view v) {
             o.host = v;
             return true;
         }},
        {"--port", "PORT", "TCP port for ws/wss; 0 picks a free one (default 0)", number_into(&SimOptions::port)},
        {"--cert", "FILE", "PEM certificate chain: with --key, serve wss instead of ws",
         [](SimOptions& o, std::string_view v) {
             o.cert_file = v;
             return true;
         }},
        {"--key", "FILE", "PEM private key for --cert",
         [](SimOptions& o, std::string_view v) {
             o.key_file = v;
             return true;
         }},
        {"--tls-version", "V", "accept only TLS version V (1.2 or 1.3); default both",
         [](SimOptions& o, std::string_view v) {
             o.tls_version = v;
             return v == "1.2" || v == "1.3";
         }},
        {"--api-key", "KEY", "refuse the upgrade (401) unless the query parameter api_key, percent-decoded, is KEY",
         [](SimOptions& o, std::string_view v) {
             o.api_key = std::string(v);
             return true;
         }},
        {"--symbols", "N", "number of symbols in the market (default 3000)", number_into(&SimOptions::symbols)},
        {"--rate", "R", "update messages a second per connection; 0 sends as fast as the client reads (default 20)",
         [](SimOptions& o, std::string_view v) { return parse_number(v, o.rate) && o.rate >= 0; }},
        {"--rows", "N", "rows per update message (default 50)", number_into(&SimOptions::rows)},
        {"--afterhours-interval", "SECONDS", "seconds between after-hours lists (default 2)",
         [](SimOptions& o, std::string_view v) {
             return parse_number(v, o.afterhours_interval) && o.afterhours_interval > 0;
         }},
        {"--pregenerate", "N",
         "make N update messages at start and replay them in a loop (prices jump back at each round); "
         "keeps the simulator's own work out of throughput measurements",
         number_into(&SimOptions::pregenerate)},
        {"--seed", "N", "seed of the market's random walk (default 1)", number_into(&SimOptions::seed)},
        {"--log", "", "print one line per connection event on stdout: tcp, tls (version, SNI), tls-failed, request (target, Host, header names), refused (with the HTTP status), open, replayed (when the recording is through), dead, closed (with messages and rows sent, and the market's total volume)",
         flag_into(&SimOptions::log)},
        {"--replay", "FILE",
         "serve the messages of a recording (JSON lines with t, transport and text) instead of the market: "
         "each connection gets them all from the first, spaced as their times are, and then stays open",
         [](SimOptions& o, std::string_view v) {
             o.replay_file = v;
             return !v.empty();
         }},
        {"--speed", "X", "replay X times as fast (default 1); 0 sends every message at once, as fast as the client reads",
         [](SimOptions& o, std::string_view v) { return parse_number(v, o.speed) && o.speed >= 0 && std::isfinite(o.speed); }},
        {"--close-after-handshake", "", "scenario: close each connection right after the WebSocket handshake",
         flag_into(&SimOptions::close_after_handshake)},
        {"--close-after-messages", "N", "scenario: close each connection after sending N messages",
         number_into(&SimOptions::close_after_messages)},
        {"--binary", "", "scenario: send the feed messages as binary messages", flag_into(&SimOptions::binary)},
        {"--invalid-utf8", "", "scenario: after the snapshot, a binary message that is not UTF-8 (row BADUTF), "
                               "then a good update (row GOODUTF)",
         flag_into(&SimOptions::invalid_utf8)},
        {"--malformed", "", "scenario: a malformed message after every good one (rows named BAD*)",
         flag_into(&SimOptions::malformed)},
        {"--ping-payload", "", "scenario: after the snapshot, a ping whose payload is an update of row PING",
         flag_into(&SimOptions::ping_payload)},
        {"--huge", "", "scenario: after the snapshot, one huge update (row HUGE) of --huge-bytes",
         flag_into(&SimOptions::huge)},
        {"--huge-bytes", "N", "size of the --huge message (default 67108865, one byte over 64 MiB)",
         number_into(&SimOptions::huge_bytes)},
        {"--stall", "", "scenario: send nothing after the handshake (control frames are still answered)",
         flag_into(&SimOptions::stall)},
        {"--messages-file", "FILE",
         "scenario: instead of the market, send each line of FILE as one message, then each line "
         "appended to FILE later (looked for every 20 ms), so a test decides what the client sees and when",
         [](SimOptions& o, std::string_view v) {
             o.messages_file = v;
             return !v.empty();
         }},
        {"--refuse-upgrade", "STATUS",
         "scenario: answer every upgrade request with HTTP status STATUS (400-599, e.g. 401, 403, 429, 503; "
         "429 and 503 carry Retry-After: 30)",
         [](SimOptions& o, std::string_view v) {
             unsigned status = 0;
             if (!parse_number(v, status) || status < 400 || status > 599) return false;
             o.refuse_upgrade = status;
             return true;
         }},
        {"--close-code", "CODE",
         "scenario: the WebSocket close code of --close-after-handshake and --close-after-messages "
         "(default 1000; 1000-1003, 1007-1014 or 3000-4999, e.g. 1001 going away, 1011 server error)",
         [](SimOptions& o, std::string_view v) {
             std::uint16_t code = 0;
             if (!parse_number(v, code) || !sendable_close_code(code)) return false;
             o.close_code = code;
             return true;
         }},
        {"--go-dead-after", "N",
         "scenario: after sending N messages (0: right after the handshake) go dead like a vanished peer: "
         "over WebSocket stop reading and writing but keep the socket open; over QUIC stop sending and "
         "answering packets",
         optional_number_into(&SimOptions::go_dead_after)},
    };
    return table;
}

// Options that make no sense together, refused rather than silently ignored.
util::Result<void> check_combinations(const std::set<std::string_view>& given) {
    const auto has = [&given](std::string_view name) { return given.count(name) != 0; };
    if (has("--speed") && !has("--replay")) return util::make_error("--speed needs --replay");
    if (has("--replay")) {
        // The recording says what is sent: the market's options and the extra messages do not apply.
        for (std::string_view market : {"--symbols", "--rate", "--rows", "--afterhours-interval", "--seed",
                                        "--pregenerate", "--invalid-utf8", "--malformed", "--ping-payload", "--huge",
                                        "--huge-bytes", "--stall"}) {
            if (has(market)) return util::make_error("--replay cannot be combined with " + std::string(market));
        }
    }
    if (has("--close-code") && !has("--close-after-handshake") && !has("--close-after-messages")) {
        return util::make_error("--close-code needs --close-after-handshake or --close-after-messages");
    }
    for (std::string_view other : {"--close-after-handshake", "--stall"}) {
        if (has("--go-dead-after") && has(other)) {
            return util::make_error("--go-dead-after cannot be combined with " + std::string(other));
        }
    }
    return {};
}

}  // namespace

std::string usage() {
    std::string text =
        "Usage: scanner-sim [OPTIONS]\n"
        "A local scanner service: serves a synthetic market over WebSocket (ws, or wss with\n"
        "--cert/--key) on a loopback address, at path /api/ws/scanner. Each connection gets a\n"
        "snapshot, then updates at --rate and the after-hours list every --afterhours-interval.\n"
        "With --replay it serves a recording instead, over every transport.\n"
        "The first line on stdout is \"listening <ws|wss> <addr>:<port>\" (IPv6 in brackets).\n\n"
        "Options:\n";
    for (const auto& option : option_specs()) {
        std::string left = "  " + std::string(option.name);
        if (!option.value_name.empty()) left += " " + std::string(option.value_name);
        if (left.size() < 28) left.resize(28, ' ');
        else left += "\n" + std::string(28, ' ');
        text += left + std::string(option.help) + "\n";
    }
    text += "  --help                    this text\n";
    return text;
}

util::Result<ParsedOptions> parse_options(int argc, char** argv) {
    ParsedOptions parsed;
    std::set<std::string_view> given;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            continue;
        }
        std::string_view inline_value;
        bool has_inline = false;
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            inline_value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_inline = true;
        }
        const OptionSpec* found = nullptr;
        for (const auto& option : option_specs()) {
            if (option.name == arg) found = &option;
        }
        if (!found) return util::make_error("unknown option: " + std::string(arg));

        std::string_view value;
        if (!found->value_name.empty()) {
            if (has_inline) {
                value = inline_value;
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                return util::make_error("option " + std::string(arg) + " needs a value");
            }
        } else if (has_inline) {
            return util::make_error("option " + std::string(arg) + " takes no value");
        }
        if (!found->apply(parsed.options, value)) {
            return util::make_error("bad value for " + std::string(arg) + ": " + std::string(value));
        }
        given.insert(found->name);
    }
    if (parsed.options.cert_file.empty() != parsed.options.key_file.empty()) {
        return util::make_error("--cert and --key go together");
    }
    if (auto combined = check_combinations(given); !combined) return combined.error();
    return parsed;
}

}  // namespace sim
