#pragma once
// One row object as the decoder read it, before it is known which kind of row it must be.
// Internal to the decoder.

#include <cstdint>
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

// The field a member name stands for, if any (exact, case-sensitive).
std::optional<Field> field_of_key(std::string_view key);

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

// Values are stored where a SymbolRow keeps them, so a symbol row is moved out whole;
// `prev` is the one field only an after-hours row has.
struct RowDraft {
    SymbolRow row;
    double prev = 0.0;
    std::uint32_t seen = 0;      // fields that appeared
    std::uint32_t repeated = 0;  // fields that appeared more than once
    std::uint32_t invalid = 0;   // fields whose value was of the wrong kind or out of range
    std::uint32_t null = 0;      // fields whose value was null

    // Makes the draft empty again; keeps nothing of the previous row.
    void reset();
};

// Judge a draft as one row kind: append the row and return true, or return false when
// the draft breaks a rule of that kind. The draft is left moved-from either way.
bool take_symbol_row(RowDraft& draft, std::vector<SymbolRow>& out);
bool take_ah_row(RowDraft& draft, std::vector<AhRow>& out);

}  // namespace model::detail
