#pragma once
// Terminal input events, as the key decoder delivers them: what the user does, and the terminal's
// replies to the program's queries.

#include <cstdint>
#include <string>
#include <variant>

namespace term {

enum class KeyCode : std::uint8_t {
    Char,  // `ch` holds the character
    Enter,
    Backspace,
    Tab,
    BackTab,
    Esc,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    F,  // `f` holds the number, 1 to 12
};

namespace modifiers {
inline constexpr std::uint8_t NONE = 0;
inline constexpr std::uint8_t SHIFT = 1;
inline constexpr std::uint8_t CTRL = 2;
inline constexpr std::uint8_t ALT = 4;
}  // namespace modifiers

struct KeyEvent {
    KeyCode code = KeyCode::Char;
    char32_t ch = 0;
    std::uint8_t f = 0;
    std::uint8_t mods = modifiers::NONE;

    static KeyEvent character(char32_t c, std::uint8_t m = modifiers::NONE) { return {KeyCode::Char, c, 0, m}; }
    static KeyEvent named(KeyCode k, std::uint8_t m = modifiers::NONE) { return {k, 0, 0, m}; }
    bool operator==(const KeyEvent&) const = default;
};

struct MouseEvent {
    std::uint8_t button = 0;  // raw button code of the report
    std::uint16_t column = 0, row = 0;
    bool release = false;
    bool operator==(const MouseEvent&) const = default;
};

struct FocusEvent {
    bool gained = false;
    bool operator==(const FocusEvent&) const = default;
};

struct PasteEvent {
    std::string text;
    bool operator==(const PasteEvent&) const = default;
};

// A colour in the terminal's reply, each channel scaled to 0 .. 65535.
struct Rgb {
    std::uint16_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

// The terminal's answer to an OSC 10 (foreground) or OSC 11 (background) colour query.
struct ColorReport {
    enum class Which : std::uint8_t { Foreground, Background };
    Which which = Which::Background;
    Rgb color;
    bool operator==(const ColorReport&) const = default;
};

// The terminal's answer to a primary device attributes request (CSI c); its content is not read.
struct DeviceAttributesReport {
    bool operator==(const DeviceAttributesReport&) const = default;
};

using Event = std::variant<KeyEvent, MouseEvent, FocusEvent, PasteEvent, ColorReport, DeviceAttributesReport>;

}  // namespace term
