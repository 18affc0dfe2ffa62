#include "tui/drawn_text.h"

#include <array>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include "tui/buffer.h"
#include "util/utf8.h"

namespace tui {
namespace {

// Characters assigned after this Unicode version are not drawn as themselves.
constexpr std::uint8_t NEWEST_AGREED_MAJOR = 13;

DrawnChar skipped(std::size_t length) { return DrawnChar{DrawnKind::Skipped, 0, 0, length, false}; }
DrawnChar spacing(char32_t shown, int width, std::size_t length, bool as_is = true) {
    return DrawnChar{DrawnKind::Spacing, shown, width, length, as_is};
}
DrawnChar replaced(std::size_t length) { return spacing(util::REPLACEMENT_CHARACTER, 1, length, false); }

bool newer_than_agreed(UChar32 c) {
    UVersionInfo age;
    u_charAge(c, age);
    return age[0] > NEWEST_AGREED_MAJOR;
}

int hangul_type(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_HANGUL_SYLLABLE_TYPE); }

bool is_conjoining_jamo(UChar32 c) {
    const int type = hangul_type(c);
    return type == U_HST_LEADING_JAMO || type == U_HST_VOWEL_JAMO || type == U_HST_TRAILING_JAMO;
}

// Composes `base` with the jamo that follow it in `rest` as far as Unicode composes them
// (leading + vowel, then + trailing). Returns the bytes taken from `rest`.
std::size_t compose_jamo(UChar32& base, std::string_view rest) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return 0;
    std::size_t taken = 0;
    while (taken < rest.size()) {
        const util::Utf8Char next = util::decode_utf8(rest.substr(taken));
        if (!next.valid || !is_conjoining_jamo(static_cast<UChar32>(next.scalar))) break;
        const UChar32 composed = unorm2_composePair(nfc, base, static_cast<UChar32>(next.scalar));
        if (composed < 0) break;
        base = composed;
        taken += next.length;
    }
    return taken;
}

// How one code point is drawn on its own; `starts_syllable` when jamo after it may compose with it.
struct Classified {
    DrawnChar drawn;
    bool starts_syllable = false;
};

Classified classify(char32_t scalar, std::size_t length) {
    if (is_control(scalar)) return {skipped(length)};
    const auto c = static_cast<UChar32>(scalar);
    // One category lookup decides which of the costlier property lookups a character needs.
    const auto category = static_cast<UCharCategory>(u_charType(c));
    switch (category) {
        case U_FORMAT_CHAR:
            return {c == 0xAD ? spacing(scalar, 1, length) : skipped(length)};  // the soft hyphen is shown
        case U_UNASSIGNED:  // noncharacters too
            return {replaced(length)};
        case U_NON_SPACING_MARK:
            if (u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR)) return {skipped(length)};
            break;
        case U_MODIFIER_SYMBOL:
            if (u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER)) return {skipped(length)};
            break;
        case U_OTHER_SYMBOL:
            if (u_hasBinaryProperty(c, UCHAR_REGIONAL_INDICATOR)) {
                return {spacing(U'A' + (scalar - 0x1F1E6), 1, length, false)};
            }
            break;
        case U_OTHER_LETTER: {
            const int hangul = hangul_type(c);
            if (hangul == U_HST_LV_SYLLABLE) return {spacing(scalar, 2, length), true};
            // A leading jamo is U+FFFD unless a vowel composes with it.
            if (hangul == U_HST_LEADING_JAMO) return {replaced(length), true};
            if (hangul == U_HST_VOWEL_JAMO || hangul == U_HST_TRAILING_JAMO) return {replaced(length)};
            break;
        }
        default:
            break;
    }
    if (newer_than_agreed(c)) return {replaced(length)};
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK) {
        return {DrawnChar{DrawnKind::Mark, scalar, 0, length, true}};
    }
    const auto east_asian = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return {spacing(scalar, east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH ? 2 : 1, length)};
}

// Screens repeat a few characters (borders, bullets, arrows) many times: the last classifications
// are kept, one slot per low bits of the scalar value.
struct CacheSlot {
    char32_t scalar = 0;  // 0 (never looked up here: ASCII) marks an empty slot
    Classified classified;
};
constexpr std::size_t CACHE_SLOTS = 64;

const Classified& classify_cached(char32_t scalar, std::size_t length) {
    thread_local std::array<CacheSlot, CACHE_SLOTS> cache;
    CacheSlot& slot = cache[scalar % CACHE_SLOTS];
    if (slot.scalar != scalar) slot = CacheSlot{scalar, classify(scalar, length)};
    return slot.classified;
}

}  // namespace

DrawnChar next_drawn_char(std::string_view text) {
    const auto first = static_cast<unsigned char>(text.front());
    if (first >= 0x20 && first < 0x7F) return spacing(first, 1, 1);

    const util::Utf8Char d = util::decode_utf8(text);
    if (!d.valid) return replaced(d.length);
    const Classified& classified = classify_cached(d.scalar, d.length);
    if (!classified.starts_syllable) return classified.drawn;

    auto syllable = static_cast<UChar32>(d.scalar);
    const std::size_t taken = compose_jamo(syllable, text.substr(d.length));
    if (taken == 0) return classified.drawn;
    return spacing(static_cast<char32_t>(syllable), 2, d.length + taken, false);
}

}  // namespace tui
