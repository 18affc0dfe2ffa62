// scanner-probe's command line and its masking of the API key.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "options.h"
#include "output.h"

namespace {

struct MaskCase {
    std::string text;
    std::optional<std::string> key;
    std::string shown;
};

TEST(ProbeMask, HidesTheKeyEverywhere) {
    const std::vector<MaskCase> cases{
        {"wss://h/p?api_key=abc", "abc", "wss://h/p?api_key=***"},
        {"wss://h/p?x=1&api_key=a%2Fb%20c", "a/b c", "wss://h/p?x=1&api_key=***"},
        {"reply: invalid key abc", "abc", "reply: invalid key ***"},
        {"ws://h/p?api_key=typed&x=2#f", std::nullopt, "ws://h/p?api_key=***&x=2#f"},
        {"ws://h/p?api_key=", "", "ws://h/p?api_key=***"},
        {"nothing to hide", "zzz", "nothing to hide"},
    };
    for (const auto& c : cases) EXPECT_EQ(probe::mask_key(c.text, c.key), c.shown) << c.text;
}

struct ArgsCase {
    std::vector<std::string_view> args;
    int status;  // -1: parsed
};

TEST(ProbeArgs, RefusesBadCommandLinesWithStatus2) {
    const std::vector<ArgsCase> cases{
        {{}, -1},
        {{"--url", "ws://h/p", "--seconds=3", "--json", "--record", "f"}, -1},
        {{"--protocol", "quic", "--quic-url", "quic://h:1", "--api-key", "k"}, -1},
        {{"--help"}, 0},
        {{"-V"}, 0},
        {{"--seconds", "-1"}, 2},
        {{"--seconds", "5s"}, 2},
        {{"--protocol", "tcp"}, 2},
        {{"--url"}, 2},
        {{"--bogus"}, 2},
    };
    for (const auto& c : cases) {
        const auto parsed = probe::parse_probe_args(c.args);
        if (c.status < 0) {
            EXPECT_TRUE(std::holds_alternative<probe::ProbeOptions>(parsed)) << c.args.size();
        } else {
            ASSERT_TRUE(std::holds_alternative<probe::ProbeExit>(parsed)) << c.args.size();
            EXPECT_EQ(std::get<probe::ProbeExit>(parsed).status, c.status);
        }
    }
}

TEST(ProbeArgs, DefaultsAreTheClients) {
    const auto parsed = probe::parse_probe_args({});
    const auto& options = std::get<probe::ProbeOptions>(parsed);
    EXPECT_EQ(options.url, "wss://scanner.quillmark.net/api/ws/scanner");
    EXPECT_EQ(options.protocol, "ws");
    EXPECT_EQ(options.quic_url, "quic://scanner.quillmark.net:4433");
    EXPECT_EQ(options.seconds, 5u);
    EXPECT_FALSE(options.api_key);
}

}  // namespace
