#include "tui/drawn_text.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include "tui/buffer.h"
#include "util/utf8.h"

namespace tui {
namespace {

// Characters assigned after this Unicode version are not drawn as themselves.
constexpr std::uint8_t NEWEST_AGREED_MAJOR = 13;

DrawnChar skipped(std::size_t length) { return DrawnChar{DrawnKind::Skipped, 0, 0, length}; }
DrawnChar spacing(char32_t shown, int width, std::size_t length) {
    return DrawnChar{DrawnKind::Spacing, shown, width, length};
}
DrawnChar replaced(std::size_t length) { return spacing(util::REPLACEMENT_CHARACTER, 1, length); }

bool is_variation_selector(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR); }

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

}  // namespace

DrawnChar next_drawn_char(std::string_view text) {
    const auto first = static_cast<unsigned char>(text.front());
    if (first >= 0x20 && first < 0x7F) return spacing(first, 1, 1);

    const util::Utf8Char d = util::decode_utf8(text);
    if (!d.valid) return replaced(d.length);
    if (is_control(d.scalar)) return skipped(d.length);
    const auto c = static_cast<UChar32>(d.scalar);
    // One category lookup decides which of the costlier property lookups a character needs.
    const auto category = static_cast<UCharCategory>(u_charType(c));
    switch (category) {
        case U_FORMAT_CHAR:
            return c == 0xAD ? spacing(d.scalar, 1, d.length) : skipped(d.length);  // the soft hyphen is shown
        case U_UNASSIGNED:  // noncharacters too
            return replaced(d.length);
        case U_NON_SPACING_MARK:
            if (is_variation_selector(c)) return skipped(d.length);
            break;
        case U_MODIFIER_SYMBOL:
            if (u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER)) return skipped(d.length);
            break;
        case U_OTHER_SYMBOL:
            if (u_hasBinaryProperty(c, UCHAR_REGIONAL_INDICATOR)) {
                return spacing(U'A' + (d.scalar - 0x1F1E6), 1, d.length);
            }
            break;
        case U_OTHER_LETTER: {
            const int hangul = hangul_type(c);
            if (hangul == U_HST_LEADING_JAMO || hangul == U_HST_LV_SYLLABLE) {
                UChar32 syllable = c;
                const std::size_t taken = compose_jamo(syllable, text.substr(d.length));
                const int composed = hangul_type(syllable);
                if (composed == U_HST_LV_SYLLABLE || composed == U_HST_LVT_SYLLABLE) {
                    return spacing(static_cast<char32_t>(syllable), 2, d.length + taken);
                }
                return replaced(d.length);  // a leading jamo alone
            }
            if (hangul == U_HST_VOWEL_JAMO || hangul == U_HST_TRAILING_JAMO) return replaced(d.length);
            break;
        }
        default:
            break;
    }
    if (newer_than_agreed(c)) return replaced(d.length);
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK) {
        return DrawnChar{DrawnKind::Mark, d.scalar, 0, d.length};
    }
    const auto east_asian = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return spacing(d.scalar, east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH ? 2 : 1, d.length);
}

}  // namespace tui
