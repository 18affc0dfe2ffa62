/*
 * Ties the client's option rows to the fields of one Args. Parsing fills a fresh Args through
 * setters bound to it, so a field whose option is absent keeps its default. Help and version build
 * the same rows around a throwaway Args, whose setters never run.
 */
#include "cli/args.h"
#include "util/version.h"

namespace cli {

std::vector<Option> client_options(Args& args) {
    // Each setter refers to a field of `args`, which must therefore stay in place for as long as
    // the rows are used.
    return {
        {"--url", "URL", "WebSocket URL (quillmark-api or direct market-scanner)", std::string(DEFAULT_URL),
         text_into(args.url)},
        {"--max-rows", "MAX_ROWS", "", std::to_string(DEFAULT_MAX_ROWS), whole_number_into(args.max_rows)},
        {"--protocol", "PROTOCOL", "Transport protocol: \"ws\" or \"quic\"", std::string(DEFAULT_PROTOCOL),
         text_into(args.protocol)},
        {"--quic-url", "QUIC_URL", "QUIC endpoint URL", std::string(DEFAULT_QUIC_URL), text_into(args.quic_url)},
        {"--api-key", "API_KEY", "API key for quillmark-api authentication", "", text_into(args.api_key)},
    };
}

namespace {

Command client_command(Args& args) {
    return Command{util::PROGRAM_NAME, "Terminal UI for Quillmark market scanner", {{"", "Options:", client_options(args)}},
                   ""};
}

}  // namespace

std::string version_line() {
    Args unused;
    return version_line(client_command(unused));
}

std::string help_text() {
    Args unused;
    return help_text(client_command(unused));
}

ParseOutcome parse_args(std::span<const std::string_view> words) {
    Args parsed;
    auto outcome = parse_command_line(client_command(parsed), words);
    // Options before the failing word may already have changed `parsed`; it is dropped here.
    if (auto* exit = std::get_if<Exit>(&outcome)) return std::move(*exit);
    return parsed;
}

}  // namespace cli
