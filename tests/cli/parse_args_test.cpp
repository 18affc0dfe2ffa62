/*
 * Runs the client's own parser on lists of words and checks which of two outcomes comes back:
 * filled-in Args, or an Exit with a status and the text for each output stream. Two tables drive
 * most of it, one pairing words with the Args expected, the other with the first line of the
 * error. Expected Args start from the defaults and change only what the words name, so an option
 * that disturbs another field fails its case. The remaining tests cover help and version, whose
 * texts are matched literally in places, so a change of wording must be made here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/args.h"
#include "util/version.h"

namespace {

// Takes a vector so that a test can pass a braced list. The views point at string literals and
// stay valid, but the vector itself is gone on return, so an outcome must not refer to it.
cli::ParseOutcome parse(std::vector<std::string_view> words) { return cli::parse_args(words); }

// Without a newline, find gives npos and substr returns the whole text.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

struct Accepted {
    std::vector<std::string_view> words;
    cli::Args expected;
};

// A default Args with `change` applied; the `auto` parameter lets each case pass its own lambda.
cli::Args with(auto change) {
    cli::Args args;
    change(args);
    return args;
}

TEST(ParseArgs, AcceptsOptionsInBothFormsAndKeepsDefaults) {
    // "--api-key=x=y" gives "x=y", so only the first "=" separates name from value. An empty value
    // counts as given, whether written "--protocol=" or as a separate empty word.
    // 18446744073709551615 is 2^64 - 1, the largest value 64 bits hold.
    const std::vector<Accepted> cases = {
        {{}, cli::Args{}},
        {{"--max-rows", "30"}, with([](auto& a) { a.max_rows = 30; })},
        {{"--max-rows=30"}, with([](auto& a) { a.max_rows = 30; })},
        {{"--max-rows", "0"}, with([](auto& a) { a.max_rows = 0; })},
        {{"--max-rows", "+20"}, with([](auto& a) { a.max_rows = 20; })},
        {{"--max-rows=18446744073709551615"}, with([](auto& a) { a.max_rows = 18446744073709551615ull; })},
        {{"--protocol", "QUIC"}, with([](auto& a) { a.protocol = "QUIC"; })},
        {{"--protocol="}, with([](auto& a) { a.protocol = ""; })},
        {{"--api-key="}, with([](auto& a) { a.api_key = ""; })},
        {{"--api-key", "a b&c"}, with([](auto& a) { a.api_key = "a b&c"; })},
        {{"--api-key=x=y"}, with([](auto& a) { a.api_key = "x=y"; })},
        {{"--url", "ws://h/p?x=1", "--quic-url=quic://h:1"}, with([](auto& a) {
             a.url = "ws://h/p?x=1";
             a.quic_url = "quic://h:1";
         })},
        {{"--quic-url", "-", "--url", ""}, with([](auto& a) {
             a.quic_url = "-";
             a.url = "";
         })},
    };
    for (const auto& c : cases) {
        auto outcome = parse(c.words);
        ASSERT_TRUE(std::holds_alternative<cli::Args>(outcome)) << (c.words.empty() ? "" : c.words[0]);
        EXPECT_EQ(std::get<cli::Args>(outcome), c.expected) << (c.words.empty() ? "" : c.words[0]);
    }
    // No key at all differs from the empty key that "--api-key=" gives above.
    EXPECT_FALSE(cli::Args{}.api_key.has_value());
}

struct Rejected {
    std::vector<std::string_view> words;
    std::string first_line;
};

TEST(ParseArgs, RejectsBadCommandLinesWithStatusTwo) {
    // "--max-rows -1" lacks a value because the next word starts with "-", while "--max-rows=-1"
    // reaches the number check and fails on its first character. The reasons are those of
    // util::parse_decimal. There 18446744073709551616 fails at its last digit: 1844674407370955161
    // is more than (max - 6) / 10 = 1844674407370955160. With a last digit of 5 the bound is
    // 1844674407370955161 and the number passes.
    const std::vector<Rejected> cases = {
        {{"--nope"}, "error: unexpected argument '--nope' found"},
        {{"extra"}, "error: unexpected argument 'extra' found"},
        {{"-x"}, "error: unexpected argument '-x' found"},
        {{"--url"}, "error: a value is required for '--url <URL>' but none was supplied"},
        {{"--api-key", "--url", "x"}, "error: a value is required for '--api-key <API_KEY>' but none was supplied"},
        {{"--max-rows", "-1"}, "error: a value is required for '--max-rows <MAX_ROWS>' but none was supplied"},
        {{"--max-rows="}, "error: invalid value '' for '--max-rows <MAX_ROWS>': cannot parse integer from empty string"},
        {{"--max-rows=-1"}, "error: invalid value '-1' for '--max-rows <MAX_ROWS>': invalid digit found in string"},
        {{"--max-rows", "1e3"}, "error: invalid value '1e3' for '--max-rows <MAX_ROWS>': invalid digit found in string"},
        {{"--max-rows", "+"}, "error: invalid value '+' for '--max-rows <MAX_ROWS>': invalid digit found in string"},
        {{"--max-rows", " 5"}, "error: invalid value ' 5' for '--max-rows <MAX_ROWS>': invalid digit found in string"},
        {{"--max-rows", "++5"}, "error: invalid value '++5' for '--max-rows <MAX_ROWS>': invalid digit found in string"},
        {{"--max-rows", "18446744073709551616"},
         "error: invalid value '18446744073709551616' for '--max-rows <MAX_ROWS>': number too large to fit in target type"},
        {{"--url", "a", "--url=b"}, "error: the argument '--url <URL>' cannot be used multiple times"},
        {{"--protocol=ws", "--protocol", "quic"}, "error: the argument '--protocol <PROTOCOL>' cannot be used multiple times"},
    };
    for (const auto& c : cases) {
        auto outcome = parse(c.words);
        ASSERT_TRUE(std::holds_alternative<cli::Exit>(outcome)) << c.first_line;
        const auto& exit = std::get<cli::Exit>(outcome);
        EXPECT_EQ(exit.status, 2);
        EXPECT_EQ(exit.stdout_text, "");
        EXPECT_EQ(first_line(exit.stderr_text), c.first_line);
        // The leading newline requires the usage to start a line of its own.
        EXPECT_NE(exit.stderr_text.find("\nUsage: scanner-tui [OPTIONS]\n"), std::string::npos);
        EXPECT_TRUE(exit.stderr_text.ends_with("For more information, try '--help'.\n"));
    }
}

TEST(ParseArgs, HelpAndVersionExitZeroOnStandardOutput) {
    for (std::string_view flag : {"-h", "--help"}) {
        // Taken by value, because the outcome is a temporary that ends with this statement; a
        // reference into it would dangle.
        auto exit = std::get<cli::Exit>(parse({"--max-rows", "3", flag}));
        EXPECT_EQ(exit.status, 0);
        // This shows only that the flag prints what help_text returns; the wording itself is
        // checked in the next test.
        EXPECT_EQ(exit.stdout_text, cli::help_text());
        EXPECT_EQ(exit.stderr_text, "");
    }
    for (std::string_view flag : {"-V", "--version"}) {
        auto exit = std::get<cli::Exit>(parse({flag}));
        EXPECT_EQ(exit.status, 0);
        EXPECT_EQ(exit.stdout_text, std::string("scanner-tui ") + util::VERSION + "\n");
    }
}

TEST(ParseArgs, HelpShowsEntriesInOrderWithTheirTexts) {
    const std::string help = cli::help_text();
    // The default URLs are cut after their scheme, so the rest of each address is free to change.
    // The two spaces before "[default: 50]" show that `--max-rows` has no help text, and the
    // newline after the API key's text that no default follows it.
    const std::vector<std::string> in_order = {
        "Terminal UI for Quillmark market scanner",
        "Usage: scanner-tui [OPTIONS]",
        "--url <URL>",
        "WebSocket URL (quillmark-api or direct market-scanner) [default: wss://",
        "--max-rows <MAX_ROWS>  [default: 50]",
        "--protocol <PROTOCOL>",
        "Transport protocol: \"ws\" or \"quic\" [default: ws]",
        "--quic-url <QUIC_URL>",
        "QUIC endpoint URL [default: quic://",
        "--api-key <API_KEY>",
        "API key for quillmark-api authentication\n",
        "-h, --help",
        "-V, --version",
    };
    std::size_t at = 0;
    for (const auto& piece : in_order) {
        const auto found = help.find(piece, at);
        // Must stop the test: npos plus the piece's size wraps round, for the 11 characters of
        // "--url <URL>" to 10, and the search would start again near the top.
        ASSERT_NE(found, std::string::npos) << piece;
        // Searching on from the end of the last match is what checks the order; text between the
        // pieces is ignored.
        at = found + piece.size();
    }
}

}  // namespace
