#pragma once
// Colours and styles of terminal cells.

#include <cstdint>
#include <optional>

namespace tui {

struct Color {
    enum class Kind : std::uint8_t { Default, Indexed, Rgb };
    Kind kind = Kind::Default;
    std::uint8_t index = 0;  // palette entry when Indexed
    std::uint8_t r = 0, g = 0, b = 0;  // when Rgb

    static constexpr Color indexed(std::uint8_t i) { return Color{Kind::Indexed, i, 0, 0, 0}; }
    static constexpr Color rgb(std::uint8_t r_, std::uint8_t g_, std::uint8_t b_) {
        return Color{Kind::Rgb, 0, r_, g_, b_};
    }
    constexpr bool operator==(const Color&) const = default;
};

namespace colors {
inline constexpr Color DEFAULT{};
inline constexpr Color BLACK = Color::indexed(0);
inline constexpr Color RED = Color::indexed(1);
inline constexpr Color GREEN = Color::indexed(2);
inline constexpr Color YELLOW = Color::indexed(3);
inline constexpr Color CYAN = Color::indexed(6);
inline constexpr Color DARK_GRAY = Color::indexed(8);
inline constexpr Color WHITE = Color::indexed(15);
}  // namespace colors

// A style patch: unset colours leave the cell's colour as it is; set attributes are added.
struct Style {
    std::optional<Color> fg;
    std::optional<Color> bg;
    bool bold = false;
    bool underlined = false;

    constexpr Style with_fg(Color c) const { Style s = *this; s.fg = c; return s; }
    constexpr Style with_bg(Color c) const { Style s = *this; s.bg = c; return s; }
    constexpr Style with_bold() const { Style s = *this; s.bold = true; return s; }
    constexpr Style with_underlined() const { Style s = *this; s.underlined = true; return s; }
    // `other` laid over this style.
    constexpr Style patched(const Style& other) const {
        Style s = *this;
        if (other.fg) s.fg = other.fg;
        if (other.bg) s.bg = other.bg;
        s.bold = s.bold || other.bold;
        s.underlined = s.underlined || other.underlined;
        return s;
    }
    constexpr bool operator==(const Style&) const = default;
};

constexpr Style fg(Color c) { return Style{}.with_fg(c); }

}  // namespace tui
