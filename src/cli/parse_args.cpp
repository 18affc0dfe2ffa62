#include <array>
#include <limits>

#include "cli/args.h"
#include "util/parse_integer.h"
#include "util/version.h"

namespace cli {
namespace {

constexpr std::string_view USAGE = "Usage: scanner-tui [OPTIONS]";

struct OptionInfo {
    std::string_view name;
    std::string_view value_name;
};

constexpr std::array<OptionInfo, 5> OPTIONS{{
    {"--url", "URL"},
    {"--max-rows", "MAX_ROWS"},
    {"--protocol", "PROTOCOL"},
    {"--quic-url", "QUIC_URL"},
    {"--api-key", "API_KEY"},
}};

std::string option_with_value(const OptionInfo& option) {
    return std::string(option.name) + " <" + std::string(option.value_name) + ">";
}

Exit usage_error(const std::string& first_line) {
    return Exit{2, "", "error: " + first_line + "\n\n" + std::string(USAGE) + "\n\nFor more information, try '--help'.\n"};
}

// A following argument that looks like an option cannot be a value.
bool looks_like_option(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

}  // namespace

std::string version_line() { return std::string(util::PROGRAM_NAME) + " " + util::VERSION + "\n"; }

std::string help_text() {
    std::string text = "Terminal UI for Quillmark market scanner\n\n";
    text += std::string(USAGE) + "\n\nOptions:\n";
    text += "      --url <URL>            WebSocket URL (quillmark-api or direct market-scanner) [default: ";
    text += std::string(DEFAULT_URL) + "]\n";
    text += "      --max-rows <MAX_ROWS>  [default: " + std::to_string(DEFAULT_MAX_ROWS) + "]\n";
    text += "      --protocol <PROTOCOL>  Transport protocol: \"ws\" or \"quic\" [default: ";
    text += std::string(DEFAULT_PROTOCOL) + "]\n";
    text += "      --quic-url <QUIC_URL>  QUIC endpoint URL [default: " + std::string(DEFAULT_QUIC_URL) + "]\n";
    text += "      --api-key <API_KEY>    API key for quillmark-api authentication\n";
    text += "  -h, --help                 Print help\n";
    text += "  -V, --version              Print version\n";
    return text;
}

ParseOutcome parse_args(std::span<const std::string_view> args) {
    Args parsed;
    std::array<bool, OPTIONS.size()> seen{};

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view word = args[i];
        if (word == "-h" || word == "--help") return Exit{0, help_text(), ""};
        if (word == "-V" || word == "--version") return Exit{0, version_line(), ""};

        const bool long_option = word.size() > 2 && word.starts_with("--");
        const std::size_t equals = long_option ? word.find('=') : std::string_view::npos;
        const std::string_view name = word.substr(0, equals);

        std::size_t index = OPTIONS.size();
        for (std::size_t k = 0; k < OPTIONS.size(); ++k) {
            if (long_option && OPTIONS[k].name == name) index = k;
        }
        if (index == OPTIONS.size()) return usage_error("unexpected argument '" + std::string(word) + "' found");
        const OptionInfo& option = OPTIONS[index];

        std::string_view value;
        if (equals != std::string_view::npos) {
            value = word.substr(equals + 1);
        } else if (i + 1 < args.size() && !looks_like_option(args[i + 1])) {
            value = args[++i];
        } else {
            return usage_error("a value is required for '" + option_with_value(option) + "' but none was supplied");
        }

        if (seen[index]) {
            return usage_error("the argument '" + option_with_value(option) + "' cannot be used multiple times");
        }
        seen[index] = true;

        switch (index) {
            case 0: parsed.url = value; break;
            case 1: {
                auto number = util::parse_decimal(value, std::numeric_limits<std::uint64_t>::max());
                if (!number) {
                    return usage_error("invalid value '" + std::string(value) + "' for '" + option_with_value(option) +
                                       "': " + number.error().description);
                }
                parsed.max_rows = *number;
                break;
            }
            case 2: parsed.protocol = value; break;
            case 3: parsed.quic_url = value; break;
            case 4: parsed.api_key = std::string(value); break;
        }
    }
    return parsed;
}

}  // namespace cli
