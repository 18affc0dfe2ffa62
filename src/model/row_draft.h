#pragma once
// One row object as the decoder read it, before it is known which kind of row it must be.
// Internal to the decoder.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "model/feed_message.h"

namespace model::detail {

// Every member name that either row kind knows.
enum class Field : std::uint8_t { Sym, Name, Last, Chg, Vol, Rvol, Float, Gap, Hod, Hodc, Dvol, Mcap, Sector, Tc, Vpm, Prev };

// What a field accepts.
enum class FieldKind : std::uint8_t { Text, Number, Int64, Uint32 };

constexpr std::uint32_t field_bit(Field f) { return std::uint32_t{1} << static_cast<unsigned>(f); }

template <class... F>
constexpr std::uint32_t field_bits(F... f) {
    return (field_bit(f) | ...);
}

inline constexpr std::uint32_t SYMBOL_ROW_FIELDS =
    field_bits(Field::Sym, Field::Name, Field::Last, Field::Chg, Field::Vol, Field::Rvol, Field::Float, Field::Gap,
               Field::Hod, Field::Hodc, Field::Dvol, Field::Mcap, Field::Sector, Field::Tc, Field::Vpm);
inline constexpr std::uint32_t SYMBOL_ROW_REQUIRED = field_bits(Field::Sym, Field::Last, Field::Vol, Field::Hod,
                                                                Field::Hodc, Field::Dvol, Field::Tc, Field::Vpm);
inline constexpr std::uint32_t AH_ROW_FIELDS =
    field_bits(Field::Sym, Field::Name, Field::Last, Field::Prev, Field::Chg, Field::Vol, Field::Dvol);
inline constexpr std::uint32_t AH_ROW_REQUIRED =
    field_bits(Field::Sym, Field::Last, Field::Prev, Field::Chg, Field::Vol, Field::Dvol);
inline constexpr std::uint32_t ALL_FIELDS = SYMBOL_ROW_FIELDS | AH_ROW_FIELDS;

// Whether `key`, already known to be as long as `name`, is `name`.
template <std::size_t N>
bool key_is(std::string_view key, const char (&name)[N]) {
    return std::memcmp(key.data(), name, N - 1) == 0;
}

// The field a member name stands for, if any (exact, case-sensitive). Called for every member of
// every row: by length, then by the first letter, which tells the names of one length apart
// (but for vol and vpm), so that one fixed-size comparison decides.
[[gnu::always_inline]] inline std::optional<Field> field_of_key(std::string_view key) {
    switch (key.size()) {
    case 2:
        if (key_is(key, "tc")) return Field::Tc;
        break;
    case 3:
        switch (key[0]) {
        case 's': if (key_is(key, "sym")) return Field::Sym; break;
        case 'c': if (key_is(key, "chg")) return Field::Chg; break;
        case 'v':
            if (key_is(key, "vol")) return Field::Vol;
            if (key_is(key, "vpm")) return Field::Vpm;
            break;
        case 'g': if (key_is(key, "gap")) return Field::Gap; break;
        case 'h': if (key_is(key, "hod")) return Field::Hod; break;
        default: break;
        }
        break;
    case 4:
        switch (key[0]) {
        case 'n': if (key_is(key, "name")) return Field::Name; break;
        case 'l': if (key_is(key, "last")) return Field::Last; break;
        case 'r': if (key_is(key, "rvol")) return Field::Rvol; break;
        case 'h': if (key_is(key, "hodc")) return Field::Hodc; break;
        case 'd': if (key_is(key, "dvol")) return Field::Dvol; break;
        case 'm': if (key_is(key, "mcap")) return Field::Mcap; break;
        case 'p': if (key_is(key, "prev")) return Field::Prev; break;
        default: break;
        }
        break;
    case 5:
        if (key_is(key, "float")) return Field::Float;
        break;
    case 6:
        if (key_is(key, "sector")) return Field::Sector;
        break;
    default:
        break;
    }
    return std::nullopt;
}

constexpr FieldKind kind_of(Field f) {
    switch (f) {
    case Field::Sym:
    case Field::Name:
    case Field::Sector:
        return FieldKind::Text;
    case Field::Vol:
    case Field::Tc:
    case Field::Vpm:
        return FieldKind::Int64;
    case Field::Hodc:
        return FieldKind::Uint32;
    default:
        return FieldKind::Number;
    }
}

// What a decoder noted of one row object's members, as bits by Field.
struct FieldMarks {
    std::uint32_t seen = 0;      // fields that appeared
    std::uint32_t repeated = 0;  // fields that appeared more than once
    std::uint32_t invalid = 0;   // fields whose value was of the wrong kind or out of range
    std::uint32_t null = 0;      // fields whose value was null
};

// Whether a row with these marks is a valid row of the kind whose fields and required fields
// are given: none of its fields repeated or invalid, every required one there and not null.
bool follows_rules(const FieldMarks& marks, std::uint32_t fields, std::uint32_t required);

// Values are stored where a SymbolRow keeps them, so a symbol row is moved out whole;
// `prev` is the one field only an after-hours row has.
struct RowDraft {
    SymbolRow row;
    double prev = 0.0;
    FieldMarks marks;

    // Makes the draft empty again; keeps nothing of the previous row.
    void reset();
};

// Judge a draft as one row kind: append the row and return true, or return false when
// the draft breaks a rule of that kind. The draft is left moved-from either way.
bool take_symbol_row(RowDraft& draft, std::vector<SymbolRow>& out);
bool take_ah_row(RowDraft& draft, std::vector<AhRow>& out);

}  // namespace model::detail
