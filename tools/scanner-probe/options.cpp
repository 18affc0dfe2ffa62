/*
 * Builds the probe's command line from the client's option rows and its own, parses it, and
 * collects warnings. probe_command is the single table behind both parsing and help, so the two
 * cannot drift apart. Its setters write straight into the ProbeOptions passed to it, which must
 * therefore outlive the command. Warnings are worked out after a successful parse, as they need
 * the final values and the record of which options were given.
 */
#include "options.h"

#include "cli/command_line.h"

namespace probe {
namespace {

// Written by hand: the numbers have to agree with ExitCode in the header, and nothing checks that
// they do.
constexpr std::string_view EXIT_STATUSES =
    "Exit status:\n"
    "   0  connected, and at least one valid message arrived (with --seconds 0: connected)\n"
    "   1  internal failure, an unusable SSL_CERT_FILE, or the --record file could not be written\n"
    "   2  usage\n"
    "   3  bad URL\n"
    "   4  name resolution failed\n"
    "   5  TCP connection failed\n"
    "   6  TLS handshake or certificate refused\n"
    "   7  WebSocket upgrade refused\n"
    "   8  QUIC handshake failed\n"
    "   9  QUIC authentication refused\n"
    "  10  connected, but no valid message arrived\n";

// The returned setter keeps a reference to the target, so the target must live until parsing is
// done.
cli::Setter at_least_one_second(unsigned& target) {
    return [&target](std::string_view value) -> util::Result<void> {
        // Parsing goes into a local first, so a refused value such as 0 leaves the target at its
        // earlier setting.
        unsigned seconds = 0;
        // The inner call makes a setter for the local, which is run at once; its own error is
        // passed on unchanged.
        if (auto taken = cli::whole_number_into(seconds)(value); !taken) return taken;
        if (seconds == 0) return util::make_error("a time limit needs at least 1 second");
        target = seconds;
        return {};
    };
}

cli::Command probe_command(ProbeOptions& options) {
    // The client's rows come first and write into the client part of the options, so the help
    // lists them before the probe's own.
    std::vector<cli::Option> rows = cli::client_options(options.client);
    std::vector<cli::Option> own{
        {"--seconds", "SECONDS",
         "Once connected, sum up the messages of the first SECONDS (whole seconds; 0: connect only)",
         std::to_string(DEFAULT_SECONDS), cli::whole_number_into(options.seconds)},
        {"--messages", "", "Also print a line for each message as it arrives", "", cli::switch_into(options.messages)},
        {"--timeout", "SECONDS",
         "Give each step of connecting SECONDS (whole seconds) before it counts as \"no answer\"",
         std::to_string(DEFAULT_STEP_TIMEOUT), at_least_one_second(options.timeout)},
        {"--json", "", "One JSON object per line for each step", "", cli::switch_into(options.json)},
        {"--roots", "", "List the trusted roots in use and exit", "", cli::switch_into(options.roots)},
        {"--record", "FILE", "Write every message received to FILE as JSON lines", "",
         cli::text_into(options.record_path)},
    };
    // The move iterators move the strings and setters out of the second list, which is not used
    // again.
    rows.insert(rows.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    return cli::Command{
        "scanner-probe",
        "Runs one connection attempt with the client's own code and says where and why it fails.\n"
        "It takes scanner-tui's options, with the same rules (--max-rows is accepted and not used),\n"
        "and its own. The API key is never printed: it shows as ***.",
        {{"", "Options:", std::move(rows)}},
        std::string(EXIT_STATUSES)};
}

}  // namespace

std::string probe_help_text() {
    // The table needs something for its setters to refer to, but no command line is parsed here,
    // so these values are never read as options.
    ProbeOptions unused;
    return cli::help_text(probe_command(unused));
}

// Only reports; nothing is refused or changed. The texts come in a fixed order, and an empty list
// means there was nothing to say.
std::vector<std::string> client_surprises(const cli::Args& args, const cli::Given& given) {
    std::vector<std::string> said;
    const bool quic = cli::uses_quic(args);
    // A value such as "tcp" does not stop the client, which goes on with WebSocket; that is why it
    // is mentioned. An empty value is shown as two quotes, or the sentence would have a gap.
    if (!quic && args.protocol != "ws") {
        const std::string shown = args.protocol.empty() ? "''" : args.protocol;
        said.push_back("--protocol " + shown + " is not \"quic\": the client uses WebSocket");
    }
    // What counts is that the option was given, not that its field holds a value, so a default URL
    // causes no warning.
    if (quic && given.has("--url")) said.push_back("--url is not used with --protocol quic: the client uses --quic-url");
    if (!quic && given.has("--quic-url")) {
        said.push_back("--quic-url is not used without --protocol quic: the client uses WebSocket and --url");
    }
    if (args.api_key) {
        // An absent key and an empty one differ: only the second is sent.
        if (args.api_key->empty()) {
            said.push_back("--api-key is empty (an unset variable?): the client sends an empty key");
        }
        // The character before the name is part of the search, so a parameter that merely ends the
        // same way, as in "?my_api_key=1", is not taken for a key.
        if (!quic && (args.url.find("?api_key=") != std::string::npos || args.url.find("&api_key=") != std::string::npos)) {
            said.push_back("--url holds an api_key already and --api-key adds a second one: the service may read either");
        }
    }
    return said;
}

std::variant<ProbeOptions, cli::Exit> parse_probe_args(std::span<const std::string_view> args) {
    ProbeOptions options;
    auto outcome = cli::parse_command_line(probe_command(options), args);
    // Help, version and errors leave here, before warnings are made from options that may be only
    // half filled.
    if (auto* exit = std::get_if<cli::Exit>(&outcome)) return std::move(*exit);
    options.warnings = client_surprises(options.client, std::get<cli::Given>(outcome));
    return options;
}

}  // namespace probe
