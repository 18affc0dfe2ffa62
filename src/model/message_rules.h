#pragma once
// The rules of the feed message format, and the description of every way a text breaks them,
// in one place. Internal to the model.
//
// Two readers turn a text into the events below: the fast one (simdjson's parsed tree) and the
// exact one (Boost.JSON's event parser), see readers.h. Both validate the whole text themselves;
// MessageRules follows where each event belongs (the message object, the "symbols" array, a row,
// or an ignored value), reads the rows through their field tables (row_reader.h), and stops at the
// first rule the message breaks. Fed the same text, both readers hand on the same events, so the
// verdict and the description are the same whichever reader gave them.
//
// Rows are read once the kind of message is known: when "symbols" comes before "type", a first
// reading passes over them and a second one, knowing the kind, reads them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "model/feed_message.h"
#include "model/row_reader.h"

namespace model::detail {

enum class MessageKind : std::uint8_t { Snapshot, Update, AfterHours, Ping };

// The kind a "type" value names (exact, case-sensitive).
inline std::optional<MessageKind> kind_of_type(std::string_view type) {
    if (type == "snapshot") return MessageKind::Snapshot;
    if (type == "update") return MessageKind::Update;
    if (type == "afterhours") return MessageKind::AfterHours;
    if (type == "ping") return MessageKind::Ping;
    return std::nullopt;
}

// Why a text is refused: NotJson to TextAfterValue are found before or by the readers, the
// rest by MessageRules.
enum class Reason : std::uint8_t {
    NotJson,
    TooDeep,
    ByteOrderMark,
    ExponentOutOfRange,
    TextAfterValue,
    NotAnObject,
    NoType,
    TypeTwice,
    TypeNotString,
    UnknownType,
    NoSymbols,
    SymbolsTwice,
    SymbolsNotArray,
    RowNotObject,
    FieldTwice,
    FieldMissing,
    WrongKind,
    NumberTooLarge,
};

// A refusal with what its description names: the row (counted from 1) and its field.
struct Refusal {
    explicit Refusal(Reason reason_, std::size_t row_ = 0, std::string_view field_ = {}, FieldKind kind_ = FieldKind::Text)
        : reason(reason_), row(row_), field(field_), kind(kind_) {}

    Reason reason;
    std::size_t row;
    std::string_view field;
    FieldKind kind;
};

// "feed message: " and what the refusal says.
util::Error describe(const Refusal& refusal);

// The rule on the text as a whole, before either reader reads it: a text that starts with a
// UTF-8 byte order mark is refused, although some versions of simdjson pass over one.
inline std::optional<Refusal> refuse_text(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) return Refusal{Reason::ByteOrderMark};
    return std::nullopt;
}

// A number as a reader hands it on: one written without fraction or exponent, that fits 64 bits,
// as that integer; any other as the double nearest to it, or as too large for a double. A zero
// keeps the sign written only as a double: "-0" is the integer 0.
struct JsonNumber {
    enum class Kind : std::uint8_t { Int64, Uint64, Double, TooLarge };
    Kind kind = Kind::Double;
    std::int64_t int64 = 0;
    std::uint64_t uint64 = 0;
    double value = 0.0;

    static JsonNumber of_int64(std::int64_t i) { return {Kind::Int64, i, 0, 0.0}; }
    static JsonNumber of_uint64(std::uint64_t u) { return {Kind::Uint64, 0, u, 0.0}; }
    static JsonNumber of_double(double d) { return {Kind::Double, 0, 0, d}; }
    static JsonNumber too_large() { return {Kind::TooLarge, 0, 0, 0.0}; }
};

class MessageRules {
public:
    // `kind` is the message's kind when a first reading found it; `text_size` the length of the
    // whole text, from which the number of rows is guessed.
    MessageRules(std::optional<MessageKind> kind, std::size_t text_size) : text_size_(text_size) { set_kind(kind); }

    // The events of one JSON text, in the order of the text. Each returns false when the message
    // breaks a rule there; refusal() then says which, and the reader stops. Those of a row's
    // members are inlined into the readers' loops: each is a few instructions, and as calls they
    // cost about 5 % of the time a snapshot takes to decode.

    [[gnu::always_inline]] bool object_begin() {
        switch (level_) {
        case Level::Skipping:
            ++skip_;
            return true;
        case Level::Start:
            level_ = Level::Message;
            return true;
        case Level::Message:
            if (slot_ == Slot::Type) return fail(Reason::TypeNotString);
            if (slot_ == Slot::Symbols) return fail(Reason::SymbolsNotArray);
            start_skipping();
            return true;
        case Level::Symbols:
            level_ = Level::Row;
            slot_ = Slot::Ignore;
            begin_row();
            return true;
        case Level::Row:
            return skip_row_container();
        case Level::Done:
            break;
        }
        return fail(Reason::NotJson);
    }

    [[gnu::always_inline]] bool object_end() {
        if (level_ == Level::Skipping) return end_of_skipped(), true;
        if (level_ == Level::Row) {
            level_ = Level::Symbols;
            slot_ = Slot::Ignore;
            return end_row();
        }
        level_ = Level::Done;
        return true;
    }

    bool array_begin() {
        switch (level_) {
        case Level::Skipping:
            ++skip_;
            return true;
        case Level::Start:
            return fail(Reason::NotAnObject);
        case Level::Message:
            if (slot_ == Slot::Type) return fail(Reason::TypeNotString);
            if (slot_ == Slot::Symbols) {
                level_ = Level::Symbols;
                reserve_rows();
                return true;
            }
            start_skipping();
            return true;
        case Level::Symbols:
            return fail_in_row(Reason::RowNotObject, rows() + 1);
        case Level::Row:
            return skip_row_container();
        case Level::Done:
            break;
        }
        return fail(Reason::NotJson);
    }

    bool array_end() {
        if (level_ == Level::Skipping) return end_of_skipped(), true;
        level_ = Level::Message;  // only the "symbols" array is ever entered
        return true;
    }

    [[gnu::always_inline]] bool key(std::string_view key) {
        if (level_ == Level::Row) return row_key(key);
        return level_ != Level::Message || message_key(key);  // the keys of an ignored value pass
    }

    // A whole string, its escapes decoded.
    [[gnu::always_inline]] bool string(std::string_view text) {
        switch (slot_) {
        case Slot::TextField:
            in_row([&](auto& row) { set_text(row, field_, text); });
            return true;
        case Slot::NumberField:
        case Slot::WholeField:
            return wrong_kind();
        case Slot::Type:
            return type_value(text);  // the slot of a "type" at the message's own level
        case Slot::Ignore:
        case Slot::Symbols:
            break;
        }
        return scalar_elsewhere();
    }

    [[gnu::always_inline]] bool number(const JsonNumber& number) {
        switch (slot_) {
        case Slot::WholeField:
            // Whole-number fields never accept a fraction, an exponent, or more than 64 bits.
            if (number.kind != JsonNumber::Kind::Int64) return wrong_kind();
            return in_row([&](auto& row) { return set_integer(row, field_, number.int64); }) || wrong_kind();
        case Slot::NumberField:
            return set_number(number);
        case Slot::TextField:
            return wrong_kind();
        default:
            return scalar_elsewhere();
        }
    }

    bool boolean() {
        if (!at_field()) return scalar_elsewhere();
        return wrong_kind();
    }

    [[gnu::always_inline]] bool null() {
        if (!at_field()) return scalar_elsewhere();
        marks_.null |= std::uint32_t{1} << field_;
        return true;
    }

    // A refusal found by the reader itself (the text is not JSON, or too deep...).
    bool refuse(Reason reason) { return fail(reason); }

    const std::optional<Refusal>& refusal() const { return refusal_; }

    // Whether "symbols" came before "type", so that its rows were passed over: the text must be
    // read again, knowing the kind.
    bool rows_passed_over() const { return symbols_before_type_ && kind_ && *kind_ != MessageKind::Ping; }
    std::optional<MessageKind> kind() const { return kind_; }

    // After a reading that met no refusal and validated the whole text: the rules that need the
    // whole message.
    util::Result<WsMessage> finish() &&;

private:
    // Where the reading is; Skipping inside an ignored object or array, which began at another level.
    enum class Level : std::uint8_t { Start, Message, Symbols, Row, Skipping, Done };
    // What the next value is: ignored, the message's "type" or "symbols", or a row field of a kind.
    enum class Slot : std::uint8_t { Ignore, Type, Symbols, TextField, NumberField, WholeField };

    template <class Row>
    static constexpr std::array<Slot, FieldTable<Row>::FIELDS.size()> FIELD_SLOTS = [] {
        std::array<Slot, FieldTable<Row>::FIELDS.size()> slots{};
        for (std::size_t i = 0; i < slots.size(); ++i) {
            const FieldKind kind = FieldTable<Row>::KINDS[i];
            slots[i] = kind == FieldKind::Text ? Slot::TextField : kind == FieldKind::Number ? Slot::NumberField : Slot::WholeField;
        }
        return slots;
    }();

    static constexpr std::size_t BYTES_PER_ROW_GUESS = 256;

    bool fail(Reason reason) {
        refusal_ = Refusal{reason};
        return false;
    }

    bool fail_in_row(Reason reason, std::size_t row) {
        refusal_ = Refusal{reason, row};
        return false;
    }

    // A refusal about the current field of the current row.
    bool fail_at_field(Reason reason, std::size_t field) {
        in_row([&]<class Row>(Row&) {
            refusal_ = Refusal{reason, rows(), FieldTable<Row>::FIELDS[field].name, FieldTable<Row>::KINDS[field]};
        });
        return false;
    }

    bool wrong_kind() { return fail_at_field(Reason::WrongKind, field_); }

    // An object or an array in a row: wrong as a field's value, skipped under any other key.
    bool skip_row_container() {
        if (at_field()) return wrong_kind();
        start_skipping();
        return true;
    }

    // An ignored object or array begins; the events in it only count its nesting.
    void start_skipping() {
        skipped_level_ = level_;
        level_ = Level::Skipping;
        skip_ = 1;
    }

    void end_of_skipped() {
        if (--skip_ == 0) level_ = skipped_level_;
    }

    // A field's slot is only ever set in a row, outside any ignored value, and is left with the row.
    bool at_field() const { return slot_ >= Slot::TextField; }

    // Calls `f` with the row being read, of the kind the message holds.
    template <class F>
    auto in_row(F&& f) -> decltype(f(std::declval<SymbolRow&>())) {
        if (ah_row_ != nullptr) return f(*ah_row_);
        return f(*symbol_row_);
    }

    std::size_t rows() const { return after_hours_ ? ah_rows_.size() : symbol_rows_.size(); }

    // A scalar that is not a row field's value.
    bool scalar_elsewhere() {
        if (level_ == Level::Skipping || level_ == Level::Row) return true;  // inside an ignored value or member
        return scalar_outside_row();
    }

    bool scalar_outside_row() {
        switch (level_) {
        case Level::Start:
            return fail(Reason::NotAnObject);
        case Level::Message:
            if (slot_ == Slot::Type) return fail(Reason::TypeNotString);
            if (slot_ == Slot::Symbols) return fail(Reason::SymbolsNotArray);
            return true;
        case Level::Symbols:
            return fail_in_row(Reason::RowNotObject, rows() + 1);
        case Level::Row:
        case Level::Skipping:
        case Level::Done:
            break;
        }
        return true;
    }

    bool message_key(std::string_view key) {
        if (key == "type") {
            if (type_seen_) return fail(Reason::TypeTwice);
            type_seen_ = true;
            slot_ = Slot::Type;
        } else if (key == "symbols") {
            ++symbols_seen_;
            if (!kind_) {
                symbols_before_type_ = true;
                slot_ = Slot::Ignore;
            } else if (*kind_ == MessageKind::Ping) {
                slot_ = Slot::Ignore;
            } else if (symbols_seen_ > 1) {
                return fail(Reason::SymbolsTwice);
            } else {
                slot_ = Slot::Symbols;
            }
        } else {
            slot_ = Slot::Ignore;
        }
        return true;
    }

    bool type_value(std::string_view type) {
        const std::optional<MessageKind> kind = kind_of_type(type);
        if (!kind) return fail(Reason::UnknownType);
        set_kind(kind);
        return true;
    }

    void set_kind(std::optional<MessageKind> kind) {
        kind_ = kind;
        after_hours_ = kind == MessageKind::AfterHours;
    }

    void begin_row() {
        if (after_hours_) {
            ah_row_ = &ah_rows_.emplace_back();
        } else {
            symbol_row_ = &symbol_rows_.emplace_back();
        }
        marks_ = FieldMarks{};
    }

    [[gnu::always_inline]] bool row_key(std::string_view key) {
        return in_row([&]<class Row>(Row&) {
            field_ = FieldTable<Row>::index_of(key);
            if (field_ == NO_FIELD) {
                slot_ = Slot::Ignore;
                return true;
            }
            if (!note_field<Row>(marks_, field_)) return fail_at_field(Reason::FieldTwice, field_);
            slot_ = FIELD_SLOTS<Row>[field_];
            return true;
        });
    }

    bool end_row() {
        return in_row([&]<class Row>(Row&) {
            const std::size_t missing = first_missing<Row>(marks_);
            return missing == NO_FIELD || fail_at_field(Reason::FieldMissing, missing);
        });
    }

    // Rows of real messages take a few hundred bytes each; reserving for that many saves
    // most of the list's regrowth. Bounded by the text, so a hostile text gains nothing.
    void reserve_rows() {
        const std::size_t guess = text_size_ / BYTES_PER_ROW_GUESS;
        if (after_hours_) {
            ah_rows_.reserve(guess);
        } else {
            symbol_rows_.reserve(guess);
        }
    }

    [[gnu::always_inline]] bool set_number(const JsonNumber& number) {
        double value = 0.0;
        switch (number.kind) {
        case JsonNumber::Kind::Int64:
            value = static_cast<double>(number.int64);  // rounded to nearest, as the text would be
            break;
        case JsonNumber::Kind::Uint64:
            value = static_cast<double>(number.uint64);
            break;
        case JsonNumber::Kind::Double:
            value = number.value;
            break;
        case JsonNumber::Kind::TooLarge:
            return fail_at_field(Reason::NumberTooLarge, field_);
        }
        in_row([&](auto& row) { detail::set_number(row, field_, value); });
        return true;
    }

    std::optional<MessageKind> kind_;
    bool after_hours_ = false;  // kind_ is AfterHours: rows are AhRows
    std::size_t text_size_ = 0;
    Level level_ = Level::Start;
    Slot slot_ = Slot::Ignore;
    std::size_t field_ = NO_FIELD;
    bool type_seen_ = false;
    bool symbols_before_type_ = false;
    unsigned symbols_seen_ = 0;
    std::size_t skip_ = 0;  // open containers of an ignored value
    Level skipped_level_ = Level::Start;  // where the ignored value began
    std::optional<Refusal> refusal_;

    FieldMarks marks_;
    std::vector<SymbolRow> symbol_rows_;
    std::vector<AhRow> ah_rows_;
    SymbolRow* symbol_row_ = nullptr;  // the row being read: the last of its list
    AhRow* ah_row_ = nullptr;
};

}  // namespace model::detail
