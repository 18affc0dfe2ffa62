#include "util/utf8.h"

#include <algorithm>
#include <cstdint>

#include <simdjson.h>
#include <unicode/utf8.h>

namespace util {

Utf8Char decode_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // A window of one sequence at most keeps the macro's 32-bit offsets in range.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), U8_MAX_LENGTH));
    std::int32_t taken = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, taken, length, c);
    const auto consumed = static_cast<std::size_t>(taken);
    if (c >= 0) return Utf8Char{static_cast<char32_t>(c), consumed, true, false};
    const bool truncated = consumed == text.size() && U8_IS_LEAD(bytes[0]) &&
                           consumed < std::size_t(U8_COUNT_TRAIL_BYTES(bytes[0])) + 1;
    return Utf8Char{REPLACEMENT_CHARACTER, consumed, false, truncated};
}

void append_utf8(std::string& out, char32_t c) {
    std::uint8_t bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    UBool error = false;
    U8_APPEND(bytes, length, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
    if (error) {
        length = 0;
        U8_APPEND_UNSAFE(bytes, length, REPLACEMENT_CHARACTER);
    }
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

bool is_valid_utf8(std::string_view bytes) {
    // Every feed message passes here or through the WebSocket layer's check: simdjson's is
    // vectorised, and judges as ICU does (surrogates, overlong forms, beyond U+10FFFF refused).
    return simdjson::validate_utf8(bytes.data(), bytes.size());
}

std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        const bool ascii = U8_IS_SINGLE(text.front());
        text.remove_prefix(ascii ? 1 : decode_utf8(text).length);
        ++count;
    }
    return count;
}

std::string_view utf8_prefix(std::string_view text, std::size_t n) {
    std::size_t end = 0;
    for (std::size_t seen = 0; seen < n && end < text.size(); ++seen) {
        end += U8_IS_SINGLE(text[end]) ? 1 : decode_utf8(text.substr(end)).length;
    }
    return text.substr(0, end);
}

void pop_back_utf8(std::string& text) {
    if (text.empty()) return;
    // U8_BACK_1 steps over one well-formed sequence, or a single byte of an ill-formed one.
    auto index = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), U8_MAX_LENGTH));
    const auto* tail = reinterpret_cast<const std::uint8_t*>(text.data() + text.size()) - index;
    const std::int32_t tail_length = index;
    U8_BACK_1(tail, 0, index);
    text.resize(text.size() - std::size_t(tail_length - index));
}

}  // namespace util
