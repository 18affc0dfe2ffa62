/*
 * Checks two decisions about a terminal: whether a background counts as light, and which profile
 * the screen is drawn with. The first test feeds single colours to is_light. The second passes a
 * pair of optional colours and a UTF-8 flag to screen_profile and compares whole profiles, so a
 * change in one field fails it.
 */
#include <gtest/gtest.h>

#include "main/terminal_look.h"

namespace {

using term::Rgb;
namespace colors = tui::colors;

// 8-bit channels as the terminal reports them at 16 bits.
Rgb rgb(unsigned r, unsigned g, unsigned b) { return Rgb{std::uint16_t(r * 257), std::uint16_t(g * 257), std::uint16_t(b * 257)}; }

// The limit lies between two grays: 0x74 (116) must be dark and 0x80 (128) light.
TEST(TerminalLook, LightBackgrounds) {
    const struct {
        const char* name;
        Rgb background;
        bool light;
    } cases[] = {
        {"white (xterm, urxvt)", rgb(255, 255, 255), true},
        {"solarized light", rgb(0xfd, 0xf6, 0xe3), true},
        {"light gray", rgb(0xd3, 0xd7, 0xcf), true},
        {"middle gray, nearer white", rgb(0x80, 0x80, 0x80), true},
        {"gray just below the middle", rgb(0x74, 0x74, 0x74), false},
        {"black", rgb(0, 0, 0), false},
        {"solarized dark", rgb(0x00, 0x2b, 0x36), false},
        {"dark blue", rgb(0x00, 0x00, 0x80), false},
        {"pure yellow", rgb(255, 255, 0), true},
        {"pure blue", rgb(0, 0, 255), false},
    };
    for (const auto& c : cases) EXPECT_EQ(app::is_light(c.background), c.light) << c.name;
}

TEST(TerminalLook, ProfileFollowsTheBackgroundAndTheCharacterSet) {
    // Expected when the second colour of the pair is light and UTF-8 is on; the last field asks
    // for ASCII.
    const tui::TerminalProfile painted{colors::WHITE, colors::BLACK, false};
    EXPECT_EQ(app::screen_profile({std::nullopt, rgb(255, 255, 255)}, true), painted);
    EXPECT_EQ(app::screen_profile({rgb(0, 0, 0), rgb(255, 255, 255)}, true), painted);
    // Dark, or not said: the terminal's own defaults, exactly as a plain profile.
    EXPECT_EQ(app::screen_profile({std::nullopt, rgb(0, 0, 0)}, true), tui::TerminalProfile{});
    // The first colour alone decides nothing: without the second, the profile stays the default.
    EXPECT_EQ(app::screen_profile({rgb(0, 0, 0), std::nullopt}, true), tui::TerminalProfile{});
    EXPECT_EQ(app::screen_profile({}, true), tui::TerminalProfile{});
    // Outside UTF-8: ASCII, whatever the colours.
    EXPECT_EQ(app::screen_profile({}, false), (tui::TerminalProfile{{}, {}, true}));
    EXPECT_EQ(app::screen_profile({std::nullopt, rgb(255, 255, 255)}, false),
              (tui::TerminalProfile{colors::WHITE, colors::BLACK, true}));
}

}  // namespace
