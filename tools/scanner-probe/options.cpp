#include "options.h"

#include <charconv>

#include "cli/args.h"
#include "util/version.h"

namespace probe {

std::string probe_help_text() {
    std::string text = "Runs one connection attempt with the client's own code and says where and why it fails.\n\n";
    text += "Usage: scanner-probe [OPTIONS]\n\nOptions:\n";
    text += "      --url <URL>          WebSocket URL [default: " + std::string(cli::DEFAULT_URL) + "]\n";
    text += "      --protocol <P>       ws or quic [default: ws]\n";
    text += "      --quic-url <URL>     QUIC URL [default: " + std::string(cli::DEFAULT_QUIC_URL) + "]\n";
    text += "      --api-key <KEY>      API key (never printed; shown as ***)\n";
    text += "      --seconds <N>        report the messages of the first N seconds once connected [default: 5]\n";
    text += "      --json               one JSON object per line for each step\n";
    text += "      --roots              list the trusted roots in use and exit\n";
    text += "      --record <FILE>      write every message received to FILE as JSON lines\n";
    text += "  -h, --help               print this help\n";
    text += "  -V, --version            print the version\n\n";
    text += "Exit status:\n"
            "   0  connected, and at least one valid message arrived\n"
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
    return text;
}

namespace {

ProbeExit usage_error(const std::string& message) {
    return ProbeExit{EXIT_USAGE, "scanner-probe: " + message + "\nTry 'scanner-probe --help'.\n"};
}

}  // namespace

std::variant<ProbeOptions, ProbeExit> parse_probe_args(std::span<const std::string_view> args) {
    ProbeOptions options;
    for (std::size_t index = 0; index < args.size(); ++index) {
        std::string_view word = args[index];
        if (word == "-h" || word == "--help") return ProbeExit{0, probe_help_text()};
        if (word == "-V" || word == "--version") {
            return ProbeExit{0, std::string("scanner-probe ") + util::VERSION + "\n"};
        }
        if (word == "--json") {
            options.json = true;
            continue;
        }
        if (word == "--roots") {
            options.roots = true;
            continue;
        }
        std::optional<std::string_view> value;
        const std::size_t equals = word.find('=');
        std::string_view name = word.substr(0, equals);
        if (equals != std::string_view::npos) {
            value = word.substr(equals + 1);
        } else if (index + 1 < args.size()) {
            value = args[++index];
        }
        const bool known = name == "--url" || name == "--protocol" || name == "--quic-url" || name == "--api-key" ||
                           name == "--seconds" || name == "--record";
        if (!known) return usage_error("unknown option '" + std::string(name) + "'");
        if (!value) return usage_error(std::string(name) + " needs a value");
        if (name == "--url") options.url = *value;
        if (name == "--quic-url") options.quic_url = *value;
        if (name == "--api-key") options.api_key = std::string(*value);
        if (name == "--record") options.record_path = std::string(*value);
        if (name == "--protocol") {
            if (*value != "ws" && *value != "quic") return usage_error("--protocol is ws or quic");
            options.protocol = *value;
        }
        if (name == "--seconds") {
            const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), options.seconds);
            if (error != std::errc() || end != value->data() + value->size()) {
                return usage_error("--seconds needs a whole number");
            }
        }
    }
    return options;
}

}  // namespace probe
