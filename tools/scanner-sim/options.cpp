/*
 * Turns the simulator's command-line words into a filled SimCommandLine, or into an Exit that ends
 * the process. A table of options pairs each name and help text with a setter, and parsing runs
 * those setters, which write straight into the caller's struct through references. That struct
 * therefore has to exist before the command is built and outlive it. Checks on a single value sit
 * in the setters; checks between options wait until parsing has finished, so the order of the
 * words does not matter to them. The help text is built from the same table.
 */
#include "options.h"

#include <string_view>
#include <vector>

namespace sim {
namespace {

using util::Result;

// Codes a close frame may carry (RFC 6455 and the IANA registry); 1004-1006 and 1015 never go
// on the wire.
bool sendable_close_code(std::uint16_t code) {
    // The gaps matter as much as the ranges: 1005 is above 1003 and below 1007, so it is refused,
    // and so is 2999, while 3000 passes.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// A number that `acceptable` allows, or `reason`.
cli::Setter number_into(double& target, bool (*acceptable)(double), const char* reason) {
    // The setter keeps a reference to the target and the bare `reason` pointer, so both must
    // outlive it; the callers pass string literals. A plain function pointer is enough for
    // `acceptable` because the lambdas given to it capture nothing.
    return [&target, acceptable, reason](std::string_view value) -> Result<void> {
        // Parsing comes first, so `acceptable` sees a finite number and a parse error keeps its
        // own message. The target is written last and keeps its old value on either failure: for
        // --rate, -1 parses, fails r >= 0 and leaves 20.
        auto number = cli::parse_finite_number(value);
        if (!number) return number.error();
        if (!acceptable(*number)) return util::make_error(reason);
        target = *number;
        return {};
    };
}

cli::Setter file_name_into(std::string& target) {
    return [&target](std::string_view value) -> Result<void> {
        // An empty string in these fields means that the option is not in use, so accepting an
        // empty name would quietly select the market instead of a file.
        if (value.empty()) return util::make_error("a file name is needed");
        target = value;
        return {};
    };
}

// New servers and scenarios add rows here.
std::vector<cli::Option> sim_options(SimOptions& o) {
    // The columns are name, value placeholder, help, default text and setter. The default text is
    // written separately from the member initialisers of SimOptions, so change both together:
    // "3000" here and symbols = 3000 there, or "67108865" and 64 * 1024 * 1024 + 1.
    return {
        {"--host", "ADDR", "Loopback address to listen on (::1 for IPv6)", "127.0.0.1", cli::text_into(o.host)},
        {"--port", "PORT", "TCP port for ws/wss; 0 picks a free one", "0", cli::whole_number_into(o.port)},
        {"--cert", "FILE", "PEM certificate chain: with --key, serve wss instead of ws", "", cli::text_into(o.cert_file)},
        {"--key", "FILE", "PEM private key for --cert", "", cli::text_into(o.key_file)},
        {"--tls-version", "V", "Accept only TLS version V (1.2 or 1.3); default both", "",
         [&o](std::string_view v) -> Result<void> {
             // Compared as text, not as a number, so "1.20" is refused. The field can then hold
             // just these two spellings, or stay empty for both versions.
             if (v != "1.2" && v != "1.3") return util::make_error("1.2 or 1.3");
             o.tls_version = v;
             return {};
         }},
        {"--api-key", "KEY", "Refuse the upgrade (401) unless the query parameter api_key, percent-decoded, is KEY", "",
         cli::text_into(o.api_key)},
        {"--symbols", "N", "Number of symbols in the market", "3000", cli::whole_number_into(o.symbols)},
        {"--rate", "R", "Update messages a second per connection; 0 sends as fast as the client reads", "20",
         number_into(o.rate, [](double r) { return r >= 0; }, "must be 0 or more")},
        {"--rows", "N", "Rows per update message", "50", cli::whole_number_into(o.rows)},
        {"--afterhours-interval", "SECONDS", "Seconds between after-hours lists", "2",
         number_into(o.afterhours_interval, [](double s) { return s > 0; }, "must be more than 0")},
        {"--pregenerate", "N",
         "Make N update messages at start and replay them in a loop (prices jump back at each round); "
         "keeps the simulator's own work out of throughput measurements",
         "", cli::whole_number_into(o.pregenerate)},
        {"--seed", "N", "Seed of the market's random walk", "1", cli::whole_number_into(o.seed)},
        {"--log", "",
         "Print one line per connection event on stdout: tcp, tls (version, SNI), tls-failed, request (target "
         "with the api_key value as ***, Host, header names), refused (with the HTTP status), open, replayed (when "
         "the recording is through), dead, closed (with messages and rows sent, and the market's total volume); "
         "over QUIC quic-handshake-failed (with the reason), quic-open, quic-auth and the rest",
         "", cli::switch_into(o.log)},
        {"--replay", "FILE",
         "Serve the messages of a recording (JSON lines with t, transport and text) instead of the market: "
         "each connection gets them all from the first, spaced as their times are, and then stays open",
         "", file_name_into(o.replay_file)},
        {"--speed", "X", "Replay X times as fast; 0 sends every message at once, as fast as the client reads", "1",
         number_into(o.speed, [](double x) { return x >= 0; }, "must be 0 or more")},
        {"--close-after-handshake", "", "Scenario: close each connection right after the WebSocket handshake", "",
         cli::switch_into(o.close_after_handshake)},
        {"--close-after-messages", "N", "Scenario: close each connection after sending N messages", "",
         cli::whole_number_into(o.close_after_messages)},
        {"--binary", "", "Scenario: send the feed messages as binary messages", "", cli::switch_into(o.binary)},
        {"--invalid-utf8", "",
         "Scenario: after the snapshot, a binary message that is not UTF-8 (row BADUTF), then a good update "
         "(row GOODUTF)",
         "", cli::switch_into(o.invalid_utf8)},
        {"--malformed", "", "Scenario: a malformed message after every good one (rows named BAD*)", "",
         cli::switch_into(o.malformed)},
        {"--ping-payload", "", "Scenario: after the snapshot, a ping whose payload is an update of row PING", "",
         cli::switch_into(o.ping_payload)},
        {"--huge", "", "Scenario: after the snapshot, one huge update (row HUGE) of --huge-bytes", "",
         cli::switch_into(o.huge)},
        {"--huge-bytes", "N", "Size of the --huge message (one byte over 64 MiB)", "67108865",
         cli::whole_number_into(o.huge_bytes)},
        {"--stall", "", "Scenario: send nothing after the handshake (control frames are still answered)", "",
         cli::switch_into(o.stall)},
        {"--messages-file", "FILE",
         "Scenario: instead of the market, send each line of FILE as one message, then each line appended to FILE "
         "later (looked for every 20 ms), so a test decides what the client sees and when",
         "", file_name_into(o.messages_file)},
        {"--refuse-upgrade", "STATUS",
         "Scenario: answer every upgrade request with HTTP status STATUS (400-599, e.g. 401, 403, 429, 503; 429 "
         "and 503 carry Retry-After: 30)",
         "",
         [&o](std::string_view v) -> Result<void> {
             // Parsed into a local first, so that a number outside the range never reaches the
             // options: 399 parses but is refused below, and refuse_upgrade stays without a value.
             unsigned status = 0;
             // Builds the ordinary whole-number setter and calls it at once, which reuses its
             // parsing and its error messages.
             if (auto taken = cli::whole_number_into(status)(v); !taken) return taken;
             if (status < 400 || status > 599) return util::make_error("an HTTP status from 400 to 599 is needed");
             o.refuse_upgrade = status;
             return {};
         }},
        {"--close-code", "CODE",
         "Scenario: the WebSocket close code of --close-after-handshake and --close-after-messages (1000-1003, "
         "1007-1014 or 3000-4999, e.g. 1001 going away, 1011 server error)",
         "1000",
         [&o](std::string_view v) -> Result<void> {
             // Goes through a local for the same reason as the HTTP status: 1005 is a readable
             // number, yet it must not end up in close_code.
             std::uint16_t code = 0;
             if (auto taken = cli::whole_number_into(code)(v); !taken) return taken;
             if (!sendable_close_code(code)) {
                 return util::make_error("not a code a close frame may carry (1000-1003, 1007-1014, 3000-4999)");
             }
             o.close_code = code;
             return {};
         }},
        {"--go-dead-after", "N",
         "Scenario: after sending N messages (0: right after the handshake) go dead like a vanished peer: over "
         "WebSocket stop reading and writing but keep the socket open; over QUIC stop sending and answering packets",
         "", cli::whole_number_into(o.go_dead_after)},
    };
}

// The returned command holds references into `line`, so it must not be used after `line` is gone.
// The QUIC options form a group of their own, with their introduction above them.
cli::Command sim_command(SimCommandLine& line) {
    return cli::Command{
        "scanner-sim",
        "A local scanner service: serves a synthetic market over WebSocket (ws, or wss with\n"
        "--cert/--key) on a loopback address, at path /api/ws/scanner. Each connection gets a\n"
        "snapshot, then updates at --rate and the after-hours list every --afterhours-interval.\n"
        "With --replay it serves a recording instead, over every transport.\n"
        "The first line on stdout is \"listening <ws|wss> <addr>:<port>\" (IPv6 in brackets).",
        {{"", "Options:", sim_options(line.options)},
         {std::string(QUIC_INTRO), "QUIC options:", quic_options(line.quic)}},
        ""};
}

// Options that make no sense together, refused rather than silently ignored.
Result<void> check_combinations(const cli::Given& given, const SimCommandLine& line) {
    // Asks whether an option was given, which its value cannot tell: --speed 1 leaves the same
    // number as the default but still needs --replay.
    const auto has = [&given](std::string_view name) { return given.has(name); };
    const bool tls = !line.options.cert_file.empty();
    // True when exactly one of the two is set: with a certificate alone, true != false refuses the
    // line. Past this point `tls` stands for both files, which the QUIC check below relies on.
    if (tls != !line.options.key_file.empty()) return util::make_error("--cert and --key go together");
    if (line.quic.port && !tls) return util::make_error("--quic-port needs --cert and --key");
    if (has("--speed") && !has("--replay")) return util::make_error("--speed needs --replay");
    if (has("--replay")) {
        // The recording says what is sent: the market's options and the extra messages do not apply.
        for (std::string_view market : {"--symbols", "--rate", "--rows", "--afterhours-interval", "--seed",
                                        "--pregenerate", "--invalid-utf8", "--malformed", "--ping-payload", "--huge",
                                        "--huge-bytes", "--stall"}) {
            // The first match in the list's order is the one reported, so --seed 5 --rate 10 names
            // --rate. A new option that shapes the market or adds messages belongs in this list.
            if (has(market)) return util::make_error("--replay cannot be combined with " + std::string(market));
        }
        // Covers just the scenarios that put extra frames into the feed; those that alter the
        // authentication answer or the handshake can still go with a recording.
        if (adds_frames(line.quic)) return util::make_error("--replay cannot be combined with the --quic-* frame scenarios");
    }
    // Either close scenario is enough, since the code has no effect without a close to carry it.
    if (has("--close-code") && !has("--close-after-handshake") && !has("--close-after-messages")) {
        return util::make_error("--close-code needs --close-after-handshake or --close-after-messages");
    }
    // A connection that closes or falls silent at the handshake would not reach a message count
    // above 0. --close-after-messages is not excluded here.
    for (std::string_view other : {"--close-after-handshake", "--stall"}) {
        if (has("--go-dead-after") && has(other)) {
            return util::make_error("--go-dead-after cannot be combined with " + std::string(other));
        }
    }
    return {};
}

}  // namespace

std::string sim_help_text() {
    // Gives the setters something to refer to while the help text is built; its values are not
    // read afterwards.
    SimCommandLine unused;
    return cli::help_text(sim_command(unused));
}

std::variant<SimCommandLine, cli::Exit> parse_sim_args(std::span<const std::string_view> words) {
    // Declared before `command`, whose setters write into it, so it is also destroyed after it.
    SimCommandLine line;
    const cli::Command command = sim_command(line);
    // Fills `line` as a side effect; the outcome itself says which options were given, or holds
    // the Exit.
    auto outcome = cli::parse_command_line(command, words);
    if (auto* exit = std::get_if<cli::Exit>(&outcome)) return std::move(*exit);
    // Runs after all setters, because it compares final values as well as the given names. A
    // refusal becomes a usage error for the same command, like a mistake in a single option.
    if (auto combined = check_combinations(std::get<cli::Given>(outcome), line); !combined) {
        return cli::usage_error(command, combined.error().description);
    }
    return line;
}

}  // namespace sim
