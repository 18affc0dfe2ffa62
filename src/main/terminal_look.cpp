#include "main/terminal_look.h"

#include <cmath>

namespace app {
namespace {

// A channel of 0 .. 65535 in linear light (sRGB).
double linear(std::uint16_t channel) {
    const double c = channel / 65535.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double relative_luminance(const term::Rgb& color) {
    return 0.2126 * linear(color.red) + 0.7152 * linear(color.green) + 0.0722 * linear(color.blue);
}

}  // namespace

bool is_light(const term::Rgb& background) {
    // Contrast with black (L + 0.05) / 0.05 against contrast with white 1.05 / (L + 0.05).
    const double l = relative_luminance(background) + 0.05;
    return l * l > 0.05 * 1.05;
}

tui::TerminalProfile screen_profile(const term::TerminalColors& colors, bool utf8) {
    tui::TerminalProfile profile;
    if (colors.background && is_light(*colors.background)) {
        profile.default_fg = tui::colors::WHITE;
        profile.default_bg = tui::colors::BLACK;
    }
    profile.ascii_only = !utf8;
    return profile;
}

}  // namespace app
