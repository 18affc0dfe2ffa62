// Decodes a feed message with Boost.JSON's event parser, straight into rows: the decoder for
// every text that the DOM decoder cannot judge exactly (see decoders.h).
//
// The parser validates the whole text (also members that are ignored); the handler below
// follows where each event belongs (the message object, the "symbols" array, a row, or an
// ignored value) and stops the parse at the first rule a message breaks. Rows are read once the
// kind of message is known: when "symbols" comes before "type", a first reading passes over
// them and a second one, knowing the kind, reads them.

#include "model/decoders.h"

#include <boost/json/basic_parser_impl.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "model/json_number.h"
#include "model/row_reader.h"

namespace model {
namespace {

namespace json = boost::json;
// Boost.JSON 1.92 no longer names its own error_code.
using error_code = boost::system::error_code;
using detail::FieldTable;
using detail::MessageKind;

constexpr std::size_t BYTES_PER_ROW_GUESS = 256;

enum class Level : std::uint8_t { Start, Message, Symbols, Row, Done };
enum class Slot : std::uint8_t { Ignore, Type, Symbols, Field };

class MessageHandler {
public:
    static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

    // `kind` is the message's kind when a first reading found it; `text_size` the length of the
    // whole text, from which the number of rows is guessed.
    MessageHandler(std::optional<MessageKind> kind, std::size_t text_size) : kind_(kind), text_size_(text_size) {}

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_comment_part(json::string_view, error_code&) { return true; }
    bool on_comment(json::string_view, error_code&) { return true; }

    bool on_object_begin(error_code& ec) {
        if (skip_ > 0) return ++skip_, true;
        switch (level_) {
        case Level::Start:
            level_ = Level::Message;
            return true;
        case Level::Message:
            if (slot_ == Slot::Type) return fail(ec, "\"type\" is not a string");
            if (slot_ == Slot::Symbols) return fail(ec, "\"symbols\" is not an array");
            skip_ = 1;
            return true;
        case Level::Symbols:
            level_ = Level::Row;
            slot_ = Slot::Ignore;
            begin_row();
            return true;
        case Level::Row:
            return skip_row_container(ec);
        case Level::Done:
            break;
        }
        return fail(ec, "unexpected value");
    }

    bool on_object_end(std::size_t, error_code& ec) {
        if (skip_ > 0) return --skip_, true;
        if (level_ == Level::Row) {
            level_ = Level::Symbols;
            return end_row(ec);
        }
        level_ = Level::Done;
        return true;
    }

    bool on_array_begin(error_code& ec) {
        if (skip_ > 0) return ++skip_, true;
        switch (level_) {
        case Level::Start:
            return fail(ec, "message is not an object");
        case Level::Message:
            if (slot_ == Slot::Type) return fail(ec, "\"type\" is not a string");
            if (slot_ == Slot::Symbols) {
                level_ = Level::Symbols;
                reserve_rows();
                return true;
            }
            skip_ = 1;
            return true;
        case Level::Symbols:
            return fail(ec, "a row is not an object");
        case Level::Row:
            return skip_row_container(ec);
        case Level::Done:
            break;
        }
        return fail(ec, "unexpected value");
    }

    bool on_array_end(std::size_t, error_code&) {
        if (skip_ > 0) return --skip_, true;
        level_ = Level::Message;  // only the "symbols" array is ever entered
        return true;
    }

    bool on_key_part(json::string_view s, std::size_t, error_code&) {
        if (skip_ == 0) key_buf_.append(s.data(), s.size());
        return true;
    }

    bool on_key(json::string_view s, std::size_t, error_code& ec) {
        if (skip_ > 0) return true;
        std::string_view key(s.data(), s.size());
        if (!key_buf_.empty()) {
            key_buf_.append(key);
            key = key_buf_;
        }
        const bool ok = level_ == Level::Row ? row_key(key, ec) : message_key(key, ec);
        key_buf_.clear();
        return ok;
    }

    bool on_string_part(json::string_view s, std::size_t, error_code&) {
        if (skip_ > 0) return true;
        if (level_ == Level::Message && slot_ == Slot::Type) {
            type_buf_.append(s.data(), s.size());
            return true;
        }
        if (at_field() && field_kind_ == FieldKind::Text) append_text(s);
        return true;  // anything else is judged when the string ends
    }

    bool on_string(json::string_view s, std::size_t, error_code& ec) {
        if (skip_ > 0) return true;
        if (level_ != Level::Row) {
            if (level_ == Level::Message && slot_ == Slot::Type) return type_value(s, ec);
            return scalar_outside_row(ec);
        }
        if (slot_ != Slot::Field) return true;
        if (field_kind_ != FieldKind::Text) return wrong_kind(ec);
        append_text(s);
        text_ = nullptr;
        return true;
    }

    bool on_number_part(json::string_view s, error_code&) {
        if (at_field()) num_buf_.append(s.data(), s.size());
        return true;
    }

    bool on_int64(std::int64_t i, json::string_view s, error_code& ec) {
        if (!at_field()) return scalar_elsewhere(ec);
        switch (field_kind_) {
        case FieldKind::Int64:
        case FieldKind::Uint32: {
            const bool fits = in_row([&](auto& row) { return detail::set_integer(row, field_, i); });
            return number_done(fits || wrong_kind(ec));
        }
        case FieldKind::Number:
            return set_number(s, static_cast<double>(i), ec);
        case FieldKind::Text:
            break;
        }
        return number_done(wrong_kind(ec));
    }

    bool on_uint64(std::uint64_t u, json::string_view s, error_code& ec) {
        if (!at_field()) return scalar_elsewhere(ec);
        // The parser gives uint64 only above the int64 range: too large for a whole-number field.
        if (field_kind_ == FieldKind::Number) return set_number(s, static_cast<double>(u), ec);
        return number_done(wrong_kind(ec));
    }

    bool on_double(double d, json::string_view s, error_code& ec) {
        if (!at_field()) return scalar_elsewhere(ec);
        // Whole-number fields never accept a fraction, an exponent, or an integer beyond 64 bits.
        if (field_kind_ != FieldKind::Number) return number_done(wrong_kind(ec));
        return set_number(s, d, ec);
    }

    bool on_bool(bool, error_code& ec) {
        if (!at_field()) return scalar_elsewhere(ec);
        return wrong_kind(ec);
    }

    bool on_null(error_code& ec) {
        if (!at_field()) return scalar_elsewhere(ec);
        marks_.null |= std::uint32_t{1} << field_;
        return true;
    }

    // Whether "symbols" came before "type", so that its rows were passed over: the text must be
    // read again, knowing the kind.
    bool rows_passed_over() const { return symbols_before_type_ && kind_ && *kind_ != MessageKind::Ping; }
    std::optional<MessageKind> kind() const { return kind_; }

    // After the parser accepted the text: the rules that need the whole message.
    util::Result<WsMessage> finish() && {
        if (level_ != Level::Done) return util::make_error("feed message: incomplete");
        if (!kind_) return util::make_error("feed message: no \"type\"");
        if (*kind_ == MessageKind::Ping) return WsMessage{Ping{}};
        if (symbols_seen_ == 0) return util::make_error("feed message: no \"symbols\"");
        switch (*kind_) {
        case MessageKind::Snapshot:
            return WsMessage{Snapshot{std::move(symbol_rows_)}};
        case MessageKind::Update:
            return WsMessage{Update{std::move(symbol_rows_)}};
        case MessageKind::AfterHours:
        case MessageKind::Ping:
            break;
        }
        return WsMessage{AfterHoursGainers{std::move(ah_rows_)}};
    }

    const char* failure() const { return failure_; }

private:
    bool fail(error_code& ec, const char* reason) {
        failure_ = reason;
        ec = json::error::syntax;  // the parser needs some error; `failure_` says which
        return false;
    }

    bool wrong_kind(error_code& ec) { return fail(ec, "a row field has a value of the wrong kind"); }

    // An object or an array in a row: wrong as a field's value, skipped under any other key.
    bool skip_row_container(error_code& ec) {
        if (slot_ == Slot::Field) return wrong_kind(ec);
        skip_ = 1;
        return true;
    }

    bool at_field() const { return skip_ == 0 && level_ == Level::Row && slot_ == Slot::Field; }

    // Calls `f` with the row being read, of the kind the message holds.
    template <class F>
    auto in_row(F&& f) -> decltype(f(std::declval<SymbolRow&>())) {
        if (*kind_ == MessageKind::AfterHours) return f(ah_rows_.back());
        return f(symbol_rows_.back());
    }

    // A scalar that is not a row field's value.
    bool scalar_elsewhere(error_code& ec) {
        if (skip_ > 0 || level_ == Level::Row) return true;  // inside an ignored value or member
        return scalar_outside_row(ec);
    }

    bool scalar_outside_row(error_code& ec) {
        switch (level_) {
        case Level::Start:
            return fail(ec, "message is not an object");
        case Level::Message:
            if (slot_ == Slot::Type) return fail(ec, "\"type\" is not a string");
            if (slot_ == Slot::Symbols) return fail(ec, "\"symbols\" is not an array");
            return true;
        case Level::Symbols:
            return fail(ec, "a row is not an object");
        case Level::Row:
        case Level::Done:
            break;
        }
        return true;
    }

    bool message_key(std::string_view key, error_code& ec) {
        if (key == "type") {
            if (type_seen_) return fail(ec, "\"type\" given twice");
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
                return fail(ec, "\"symbols\" given twice");
            } else {
                slot_ = Slot::Symbols;
            }
        } else {
            slot_ = Slot::Ignore;
        }
        return true;
    }

    bool type_value(json::string_view s, error_code& ec) {
        std::string_view type(s.data(), s.size());
        if (!type_buf_.empty()) {
            type_buf_.append(type);
            type = type_buf_;
        }
        const std::optional<MessageKind> kind = detail::kind_of_type(type);
        if (!kind) return fail(ec, "unknown \"type\"");
        kind_ = kind;
        return true;
    }

    void begin_row() {
        if (*kind_ == MessageKind::AfterHours) {
            ah_rows_.emplace_back();
        } else {
            symbol_rows_.emplace_back();
        }
        marks_ = detail::FieldMarks{};
    }

    bool row_key(std::string_view key, error_code& ec) {
        return in_row([&]<class Row>(Row&) {
            field_ = FieldTable<Row>::index_of(key);
            if (field_ == detail::NO_FIELD) {
                slot_ = Slot::Ignore;
                return true;
            }
            if (!detail::note_field<Row>(marks_, field_)) return fail(ec, "a row field given twice");
            slot_ = Slot::Field;
            field_kind_ = FieldTable<Row>::KINDS[field_];
            return true;
        });
    }

    bool end_row(error_code& ec) {
        const bool complete = in_row([&]<class Row>(Row&) { return detail::has_required<Row>(marks_); });
        return complete || fail(ec, "a row breaks the rules of its kind");
    }

    // Rows of real messages take a few hundred bytes each; reserving for that many saves
    // most of the list's regrowth. Bounded by the text, so a hostile text gains nothing.
    void reserve_rows() {
        const std::size_t guess = text_size_ / BYTES_PER_ROW_GUESS;
        if (*kind_ == MessageKind::AfterHours) {
            ah_rows_.reserve(guess);
        } else {
            symbol_rows_.reserve(guess);
        }
    }

    // Text of the current text field, which may come in parts.
    void append_text(json::string_view s) {
        if (text_ == nullptr) text_ = in_row([&](auto& row) { return &detail::text_of(row, field_); });
        text_->append(s.data(), s.size());
    }

    bool set_number(json::string_view last_part, double approx, error_code& ec) {
        std::string_view text(last_part.data(), last_part.size());
        if (!num_buf_.empty()) {
            num_buf_.append(text);
            text = num_buf_;
        }
        const std::optional<double> value = detail::json_number_to_double(text, approx);
        if (!value) return number_done(wrong_kind(ec));  // beyond the double range
        in_row([&](auto& row) { detail::set_number(row, field_, *value); });
        return number_done(true);
    }

    bool number_done(bool ok) {
        num_buf_.clear();
        return ok;
    }

    std::optional<MessageKind> kind_;
    std::size_t text_size_ = 0;
    Level level_ = Level::Start;
    Slot slot_ = Slot::Ignore;
    std::size_t field_ = detail::NO_FIELD;
    FieldKind field_kind_ = FieldKind::Text;
    bool type_seen_ = false;
    bool symbols_before_type_ = false;
    unsigned symbols_seen_ = 0;
    std::size_t skip_ = 0;  // open containers of an ignored value
    const char* failure_ = nullptr;

    detail::FieldMarks marks_;
    std::string* text_ = nullptr;  // the text field being read, between its parts
    std::vector<SymbolRow> symbol_rows_;
    std::vector<AhRow> ah_rows_;
    std::string key_buf_;
    std::string type_buf_;
    std::string num_buf_;
};

bool is_json_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One reading of the text; `kind` as for MessageHandler.
util::Result<WsMessage> read_message(std::string_view text, std::optional<MessageKind> kind) {
    json::parse_options options;
    options.max_depth = detail::EVENT_MAX_DEPTH;
    json::basic_parser<MessageHandler> parser(options, kind, text.size());
    error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec) {
        if (const char* reason = parser.handler().failure()) return util::make_error(std::string("feed message: ") + reason);
        return util::make_error("feed message: invalid JSON: " + ec.message());
    }
    // The parser takes trailing whitespace along; anything it left is a second value or garbage.
    for (std::size_t i = used; i < text.size(); ++i) {
        if (!is_json_whitespace(text[i])) return util::make_error("feed message: text after the JSON value");
    }
    if (parser.handler().rows_passed_over()) return read_message(text, parser.handler().kind());
    return std::move(parser.handler()).finish();
}

}  // namespace

namespace detail {

util::Result<WsMessage> decode_with_events(std::string_view text) { return read_message(text, std::nullopt); }

}  // namespace detail
}  // namespace model
