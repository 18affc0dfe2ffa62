#pragma once
// Decoding UTF-8 one Unicode scalar value at a time; invalid input becomes U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace tui {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct Decoded {
    char32_t scalar;  // REPLACEMENT_CHARACTER for an invalid sequence
    std::size_t length;  // bytes consumed, at least 1 (the maximal invalid subpart when invalid)
};

// Decodes the scalar value at the start of the non-empty `text`.
Decoded decode_utf8(std::string_view text);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t scalar);

}  // namespace tui

namespace tui {

// C0 and C1 controls, DEL and the line and paragraph separators: never drawn.
constexpr bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace tui
