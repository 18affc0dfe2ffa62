/*
 * Converts between UTF-8 bytes and scalar values, keeping no state between calls. Decoding takes
 * the length and the second byte's bounds from the lead byte, then folds in six bits per further
 * byte; encoding picks the length from the scalar's size.
 */
#include "tui/utf8.h"

namespace tui {

Decoded decode_utf8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};

    std::size_t length = 0;
    char32_t scalar = 0;
    // Bounds of the second byte, which rule out overlong forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        scalar = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        scalar = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // Continuation bytes, C0, C1 and F5 upwards cannot start a sequence, so just that one byte
        // is consumed.
        return {REPLACEMENT_CHARACTER, 1};
    }

    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size()) return {REPLACEMENT_CHARACTER, i};
        const unsigned char b = byte(i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        // The byte that breaks the sequence is left unconsumed, since it may start the next
        // character: E2 82 41 returns length 2.
        if (b < lo || b > hi) return {REPLACEMENT_CHARACTER, i};
        // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
        scalar = (scalar << 6) | (b & 0x3F);
    }
    return {scalar, length};
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 becomes C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace tui
