#pragma once
// The fields of the two row records, each written once: its name in a feed message and the
// member that holds it. What a field accepts, and whether a row must have it, follow from the
// member's type: text, a number (double), a whole number (int64, or uint32 for hodc); an
// optional member is a field that a row may lack or give as null. Both decoders read rows
// through these tables, and `identical` compares rows through them.

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <boost/pfr/core.hpp>

#include "model/feed_message.h"

namespace model {

enum class FieldKind : std::uint8_t { Text, Number, Int64, Uint32 };

template <class Row>
struct RowField {
    using Member = std::variant<std::string Row::*, std::optional<std::string> Row::*, double Row::*,
                                std::optional<double> Row::*, std::int64_t Row::*, std::uint32_t Row::*>;

    std::string_view name;
    Member member;

    template <class T>
    constexpr bool holds() const {
        return std::holds_alternative<T Row::*>(member);
    }
    constexpr FieldKind kind() const {
        if (holds<std::string>() || holds<std::optional<std::string>>()) return FieldKind::Text;
        if (holds<double>() || holds<std::optional<double>>()) return FieldKind::Number;
        return holds<std::int64_t>() ? FieldKind::Int64 : FieldKind::Uint32;
    }
    constexpr bool required() const { return !holds<std::optional<std::string>>() && !holds<std::optional<double>>(); }
};

// In the order of the record's members.
inline constexpr auto SYMBOL_ROW_FIELDS = std::to_array<RowField<SymbolRow>>({
    {"sym", &SymbolRow::sym},
    {"name", &SymbolRow::name},
    {"last", &SymbolRow::last},
    {"chg", &SymbolRow::chg},
    {"vol", &SymbolRow::vol},
    {"rvol", &SymbolRow::rvol},
    {"float", &SymbolRow::float_shares},
    {"gap", &SymbolRow::gap},
    {"hod", &SymbolRow::hod},
    {"hodc", &SymbolRow::hodc},
    {"dvol", &SymbolRow::dvol},
    {"mcap", &SymbolRow::mcap},
    {"sector", &SymbolRow::sector},
    {"tc", &SymbolRow::tc},
    {"vpm", &SymbolRow::vpm},
});

inline constexpr auto AH_ROW_FIELDS = std::to_array<RowField<AhRow>>({
    {"sym", &AhRow::sym},
    {"name", &AhRow::name},
    {"last", &AhRow::last},
    {"prev", &AhRow::prev},
    {"chg", &AhRow::chg},
    {"vol", &AhRow::vol},
    {"dvol", &AhRow::dvol},
});

// A member added to a record and not to its table stops the build here.
static_assert(SYMBOL_ROW_FIELDS.size() == boost::pfr::tuple_size_v<SymbolRow>, "a SymbolRow member has no field");
static_assert(AH_ROW_FIELDS.size() == boost::pfr::tuple_size_v<AhRow>, "an AhRow member has no field");

template <class Row>
constexpr std::span<const RowField<Row>> row_fields() {
    if constexpr (std::is_same_v<Row, SymbolRow>) {
        return SYMBOL_ROW_FIELDS;
    } else {
        static_assert(std::is_same_v<Row, AhRow>);
        return AH_ROW_FIELDS;
    }
}

namespace detail {
inline bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }
inline bool same_bits(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}
template <class T>
bool same_bits(const T& a, const T& b) {
    return a == b;
}
}  // namespace detail

// Every field of the table equal, numbers to the bit: -0.0 is not 0.0, and a NaN is itself.
template <class Row>
bool identical(const Row& a, const Row& b) {
    for (const RowField<Row>& field : row_fields<Row>()) {
        const bool same = std::visit([&](auto member) { return detail::same_bits(a.*member, b.*member); }, field.member);
        if (!same) return false;
    }
    return true;
}

// The same kind of message with identical rows in the same order.
bool identical(const WsMessage& a, const WsMessage& b);

}  // namespace model
