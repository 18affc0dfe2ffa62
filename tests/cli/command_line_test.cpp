// The parser every program shares, through a small command of its own: switches, values,
// groups in the help, and the client's rows in any order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/command_line.h"
#include "util/version.h"

namespace {

// The fields that the rows of `command` write to. Each starts at a known value, so a test can tell
// a field no word touched. `level` is optional, which keeps "not given" apart from a given 0.
struct Settings {
    bool loud = false;
    std::string name = "none";
    std::uint16_t port = 0;
    std::optional<std::uint8_t> level;
    double rate = 1.0;
};

// Builds the command around `s`: the `--rate` handler holds `s` by reference, so `s` must outlive
// each parse done with the result. The fourth text of a row is only what the help shows as its
// default; it repeats the initialiser in Settings by hand, so change both together.
cli::Command command(Settings& s) {
    return cli::Command{
        "tool",
        "A tool for tests.",
        {{"", "Options:",
          {{"--loud", "", "speak up", "", cli::switch_into(s.loud)},
           {"--name", "NAME", "who", "none", cli::text_into(s.name)},
           {"--port", "PORT", "", "0", cli::whole_number_into(s.port)}}},
         {"More about levels.", "Level options:",
          {{"--level", "N", "how much", "", cli::whole_number_into(s.level)},
           {"--rate", "R", "how fast", "1",
            [&s](std::string_view value) -> util::Result<void> {
                // The handler returns just the reason. The parser puts it after "invalid value
                // '-1' for '--rate <R>': ", as the table below expects.
                auto number = cli::parse_finite_number(value);
                if (!number) return number.error();
                if (*number < 0) return util::make_error("must not be negative");
                // Reached only when both checks have passed, so a refused value leaves `rate` as
                // it was.
                s.rate = *number;
                return {};
            }}}}},
        "The end.\n"};
}

struct Line {
    std::vector<std::string_view> words;
    std::string first_line;  // empty: accepted
};

// The numeric limits follow the type of the field: 65536 is one past the largest 16-bit `port`,
// and 256 one past the largest 8-bit `level`. A lone "-" is accepted as a value, while "--loud"
// after "--name" counts as a missing one.
TEST(CommandLine, AcceptsOrRefusesWithTheClientsWording) {
    const std::vector<Line> cases{
        {{"--loud", "--name", "x", "--port=80", "--level", "+7", "--rate", "2.5"}, ""},
        {{"--name", "-"}, ""},
        {{"--name="}, ""},
        {{"--rate", "1e3"}, ""},
        {{"--loud=yes"}, "error: unexpected value 'yes' for '--loud' found; no more were expected"},
        {{"--loud", "--loud"}, "error: the argument '--loud' cannot be used multiple times"},
        {{"--name", "a", "--name", "b"}, "error: the argument '--name <NAME>' cannot be used multiple times"},
        {{"--name", "--loud"}, "error: a value is required for '--name <NAME>' but none was supplied"},
        {{"--port", "65536"}, "error: invalid value '65536' for '--port <PORT>': number too large to fit in target type"},
        {{"--level", "256"}, "error: invalid value '256' for '--level <N>': number too large to fit in target type"},
        {{"--rate=-1"}, "error: invalid value '-1' for '--rate <R>': must not be negative"},
        {{"--rate", "fast"}, "error: invalid value 'fast' for '--rate <R>': invalid float literal"},
        {{"--rate", "inf"}, "error: invalid value 'inf' for '--rate <R>': invalid float literal"},
        {{"--rate", ""}, "error: invalid value '' for '--rate <R>': invalid float literal"},
        {{"-l"}, "error: unexpected argument '-l' found"},
        {{"--"}, "error: unexpected argument '--' found"},
        {{"loud"}, "error: unexpected argument 'loud' found"},
    };
    for (const auto& c : cases) {
        // New for each case, so that no value carries over from the case before.
        Settings settings;
        const auto outcome = cli::parse_command_line(command(settings), c.words);
        const std::string shown = c.words.empty() ? "" : std::string(c.words[0]);
        // An accepted case has no Exit to inspect; going on to std::get would throw.
        if (c.first_line.empty()) {
            EXPECT_TRUE(std::holds_alternative<cli::Given>(outcome)) << shown;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<cli::Exit>(outcome)) << shown;
        const auto& exit = std::get<cli::Exit>(outcome);
        EXPECT_EQ(exit.status, 2) << shown;
        // The whole text is compared, not only its first line, so the usage and the hint must
        // follow every refusal.
        EXPECT_EQ(exit.stderr_text, c.first_line + "\n\nUsage: tool [OPTIONS]\n\nFor more information, try '--help'.\n");
    }
}

TEST(CommandLine, ValuesLandWhereTheirRowsSayAndGivenKeepsTheOrder) {
    Settings settings;
    // Deliberately not in the order of the rows (`--loud`, `--name`, `--port`, `--level`,
    // `--rate`): the names expected below can then only come from the order of the words.
    // "--rate=0.25" is recorded as "--rate", without its value.
    const std::vector<std::string_view> words{"--rate=0.25", "--level", "3", "--name", "n", "--loud"};
    const auto outcome = cli::parse_command_line(command(settings), words);
    const auto& given = std::get<cli::Given>(outcome);
    EXPECT_EQ(given.names, (std::vector<std::string_view>{"--rate", "--level", "--name", "--loud"}));
    EXPECT_TRUE(given.has("--loud"));
    EXPECT_FALSE(given.has("--port"));
    EXPECT_TRUE(settings.loud);
    EXPECT_EQ(settings.name, "n");
    EXPECT_EQ(settings.level, 3);
    // 0.25 has an exact binary form, so comparing doubles for equality is sound here.
    EXPECT_EQ(settings.rate, 0.25);
    EXPECT_EQ(settings.port, 0);
}

TEST(CommandLine, HelpShowsGroupsInOrderWithHelpAndVersionClosingTheFirst) {
    Settings settings;
    // Both groups share one column for the help texts: 6 characters of indent, 13 for the widest
    // entry ("--name <NAME>") and 2 spaces put them at column 21, also in the second group, whose
    // widest entry has only 11. A row with an empty default shows no bracket, and `--port`,
    // without a help text, shows the bracket alone.
    const std::string expected =
        "A tool for tests.\n"
        "\n"
        "Usage: tool [OPTIONS]\n"
        "\n"
        "Options:\n"
        "      --loud         speak up\n"
        "      --name <NAME>  who [default: none]\n"
        "      --port <PORT>  [default: 0]\n"
        "  -h, --help         Print help\n"
        "  -V, --version      Print version\n"
        "\n"
        "More about levels.\n"
        "\n"
        "Level options:\n"
        "      --level <N>    how much\n"
        "      --rate <R>     how fast [default: 1]\n"
        "\n"
        "The end.\n";
    EXPECT_EQ(cli::help_text(command(settings)), expected);
    for (std::string_view flag : {"-h", "--help", "-V", "--version"}) {
        // The unknown "--bogus" must go unreported, since the flag before it ends the parse.
        // "--loud" comes again in each round with the same `settings` and must not count as
        // repeated: repeats are judged within one parse.
        const std::vector<std::string_view> words{"--loud", flag, "--bogus"};
        const auto outcome = cli::parse_command_line(command(settings), words);
        ASSERT_TRUE(std::holds_alternative<cli::Exit>(outcome)) << flag;
        const auto& exit = std::get<cli::Exit>(outcome);
        EXPECT_EQ(exit.status, 0);
        const bool version = flag == "-V" || flag == "--version";
        EXPECT_EQ(exit.stdout_text, version ? std::string("tool ") + util::VERSION + "\n" : expected);
    }
}

// The rows are found by name: any order of the client's rows parses the same.
TEST(CommandLine, ClientRowsInAnyOrderParseTheSame) {
    const std::vector<std::string_view> words{"--api-key=k", "--quic-url", "quic://h:1", "--protocol", "quic",
                                              "--max-rows", "7", "--url", "ws://h/p"};
    cli::Args expected;
    expected.url = "ws://h/p";
    expected.max_rows = 7;
    expected.protocol = "quic";
    expected.quic_url = "quic://h:1";
    expected.api_key = "k";
    cli::Args args;
    // The rows are made once and write into `args`. The loop therefore resets `args` by
    // assignment; a new object for each round would leave the rows writing to the old one.
    std::vector<cli::Option> rows = cli::client_options(args);
    // std::next_permutation returns false once it wraps round to the sorted order, so starting
    // there is what makes the loop visit every order. Both calls need the same comparison. With n
    // distinct names there are n! rounds, so each row added to the client multiplies the work.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    do {
        args = cli::Args{};
        const cli::Command reordered{"scanner-tui", "", {{"", "Options:", rows}}, ""};
        ASSERT_TRUE(std::holds_alternative<cli::Given>(cli::parse_command_line(reordered, words)));
        EXPECT_EQ(args, expected);
    } while (std::next_permutation(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.name < b.name; }));
}

}  // namespace
