#pragma once
// What the message rules need to read one row object through its field table (row_fields.h):
// the field a member name stands for, what was noted of the members, and where a value goes.
// Internal to the decoder.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "model/row_fields.h"

namespace model::detail {

inline constexpr std::size_t NO_FIELD = std::numeric_limits<std::size_t>::max();

// The fields of a row kind by member name, and what the rules need of them, computed from the
// table when the program is built.
template <class Row>
class FieldTable {
public:
    static constexpr std::span<const RowField<Row>> FIELDS = row_fields<Row>();
    static_assert(FIELDS.size() <= 32, "marks hold one bit per field");

    static constexpr std::uint32_t bit(std::size_t field) { return std::uint32_t{1} << field; }

    static constexpr std::array<FieldKind, FIELDS.size()> KINDS = [] {
        std::array<FieldKind, FIELDS.size()> kinds{};
        for (std::size_t i = 0; i < FIELDS.size(); ++i) kinds[i] = FIELDS[i].kind();
        return kinds;
    }();

    static constexpr std::uint32_t REQUIRED = [] {
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < FIELDS.size(); ++i) bits |= FIELDS[i].required() ? bit(i) : 0;
        return bits;
    }();

    // The field named `key` (exact, case-sensitive), or NO_FIELD. Called for every member of every
    // row: one multiplication and one comparison of a machine word.
    static std::size_t index_of(std::string_view key) {
        const std::uint64_t word = key_word(key);
        const Slot& slot = SLOTS[slot_of(word)];
        return slot.word == word ? slot.field : NO_FIELD;  // an empty slot holds no field
    }

private:
    // A name of at most 7 bytes as one word: its bytes from the lowest up, its length in the top
    // byte, so that names that differ in any byte or in length give different words.
    static constexpr std::size_t MAX_NAME = 7;
    static constexpr unsigned SLOT_BITS = 6;

    struct Slot {
        std::uint64_t word = 0;
        std::size_t field = NO_FIELD;
    };

    static constexpr bool NAMES_FIT = [] {
        for (std::size_t i = 0; i < FIELDS.size(); ++i) {
            if (FIELDS[i].name.empty() || FIELDS[i].name.size() > MAX_NAME) return false;
            for (std::size_t j = 0; j < i; ++j) {
                if (FIELDS[j].name == FIELDS[i].name) return false;
            }
        }
        return true;
    }();
    static_assert(NAMES_FIT, "field names are distinct and have 1 to 7 bytes");

    static constexpr std::uint64_t name_word(std::string_view name) {
        std::uint64_t word = std::uint64_t{name.size()} << 56;
        for (std::size_t i = 0; i < name.size(); ++i) word |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
        return word;
    }

    // name_word at run time, with at most two loads and no jump on the length; 0 for a key no
    // field can have.
    static std::uint64_t key_word(std::string_view key) {
        static_assert(std::endian::native == std::endian::little);
        const std::size_t n = key.size();
        if (n - 1 >= MAX_NAME) return 0;  // empty or too long
        const char* bytes = key.data();
        std::uint64_t word = 0;
        if (n >= 4) {
            // The first four bytes and the last four, which overlap unless n is 8.
            std::uint32_t head = 0, tail = 0;
            std::memcpy(&head, bytes, 4);
            std::memcpy(&tail, bytes + n - 4, 4);
            word = head | std::uint64_t{tail} << (8 * (n - 4));
        } else {
            const auto byte = [bytes](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i); };
            word = byte(0) | byte(n / 2) | byte(n - 1);
        }
        return word | std::uint64_t{n} << 56;
    }

    static constexpr std::size_t slot_of(std::uint64_t word, std::uint64_t multiplier) {
        return static_cast<std::size_t>((word * multiplier) >> (64 - SLOT_BITS));
    }

    // The first of a run of odd multipliers that gives every name a slot of its own.
    static constexpr std::uint64_t MULTIPLIER = [] {
        for (std::uint64_t multiplier = 0x9E3779B97F4A7C15u;; multiplier += 2) {
            std::array<bool, std::size_t{1} << SLOT_BITS> taken{};
            bool clash = false;
            for (const RowField<Row>& field : FIELDS) {
                const std::size_t slot = slot_of(name_word(field.name), multiplier);
                clash = clash || taken[slot];
                taken[slot] = true;
            }
            if (!clash) return multiplier;
        }
    }();

    static constexpr std::size_t slot_of(std::uint64_t word) { return slot_of(word, MULTIPLIER); }

    static constexpr std::array<Slot, std::size_t{1} << SLOT_BITS> SLOTS = [] {
        std::array<Slot, std::size_t{1} << SLOT_BITS> slots{};
        for (std::size_t i = 0; i < FIELDS.size(); ++i) slots[slot_of(name_word(FIELDS[i].name))] = Slot{name_word(FIELDS[i].name), i};
        return slots;
    }();
};

// What a reader noted of one row object's members, as bits by field.
struct FieldMarks {
    std::uint32_t seen = 0;  // fields that appeared
    std::uint32_t null = 0;  // fields whose value was null
};

// Notes that `field` appeared; false when it had appeared before in the row, which breaks the rules.
template <class Row>
bool note_field(FieldMarks& marks, std::size_t field) {
    const std::uint32_t bit = FieldTable<Row>::bit(field);
    if (marks.seen & bit) return false;
    marks.seen |= bit;
    return true;
}

// The first required field that a row with these marks lacks or gives as null; NO_FIELD when
// it has them all.
template <class Row>
std::size_t first_missing(const FieldMarks& marks) {
    const std::uint32_t missing = FieldTable<Row>::REQUIRED & ~(marks.seen & ~marks.null);
    return missing == 0 ? NO_FIELD : static_cast<std::size_t>(std::countr_zero(missing));
}

// Where each kind of value goes; `field` is of the kind named. A row is read into a fresh record,
// so an optional field given as null is simply not set.

template <class Row>
void set_text(Row& row, std::size_t field, std::string_view text) {
    const auto& member = FieldTable<Row>::FIELDS[field].member;
    if (const auto* required = std::get_if<std::string Row::*>(&member)) {
        row.**required = text;
    } else {
        (row.**std::get_if<std::optional<std::string> Row::*>(&member)).emplace(text);
    }
}

template <class Row>
void set_number(Row& row, std::size_t field, double value) {
    const auto& member = FieldTable<Row>::FIELDS[field].member;
    if (const auto* required = std::get_if<double Row::*>(&member)) {
        row.**required = value;
    } else {
        row.**std::get_if<std::optional<double> Row::*>(&member) = value;
    }
}

// Stores a whole number in an Int64 or Uint32 field; false when it is out of the field's range.
template <class Row>
bool set_integer(Row& row, std::size_t field, std::int64_t value) {
    const auto& member = FieldTable<Row>::FIELDS[field].member;
    if (const auto* int64 = std::get_if<std::int64_t Row::*>(&member)) {
        row.**int64 = value;
        return true;
    }
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) return false;
    row.**std::get_if<std::uint32_t Row::*>(&member) = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace model::detail
