#pragma once
// The program's one home for UTF-8: decoding, encoding and checks, on ICU's U8_* macros and
// simdjson's check.
// Invalid input is taken apart as Unicode recommends: each maximal invalid subpart (the longest
// start of a well-formed sequence, or a single byte) is one error, shown as one U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace util {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct Utf8Char {
    char32_t scalar = 0;     // REPLACEMENT_CHARACTER when not valid
    std::size_t length = 0;  // bytes taken, at least 1; when not valid, the maximal invalid subpart
    bool valid = false;
    // Not valid only because the text ends inside a sequence that more bytes could complete.
    bool truncated = false;
};

// The character at the start of the non-empty `text`.
Utf8Char decode_utf8(std::string_view text);

// Appends the UTF-8 form of `c`; a value that is no Unicode scalar value becomes U+FFFD.
void append_utf8(std::string& out, char32_t c);

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Number of characters in `text`, each invalid subpart counting as one.
std::size_t utf8_length(std::string_view text);

// The first `n` characters of `text`, never cut inside one.
std::string_view utf8_prefix(std::string_view text, std::size_t n);

// Removes the last character of `text`; nothing when it is empty.
void pop_back_utf8(std::string& text);

}  // namespace util
