// Decodes a feed message with Boost.JSON's event parser, straight into rows: the decoder for
// every text that the DOM decoder cannot judge exactly (see decoders.h).
//
// The parser validates the whole text (also members that are ignored); the handler below
// follows where each event belongs (the message object, the "symbols" array, a row, or an
// ignored value) and stops the parse at the first rule a message breaks. "symbols" may come
// before "type": its rows are then kept as drafts and judged once the type is known.

#include "model/decoders.h"

#include <boost/json/basic_parser_impl.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "model/json_number.h"
#include "model/row_draft.h"

namespace model {
namespace {

namespace json = boost::json;
using detail::Field;
using detail::FieldKind;
using detail::field_bit;

constexpr std::size_t BYTES_PER_ROW_GUESS = 256;

enum class Kind : std::uint8_t { Unknown, Snapshot, Update, AfterHours, Ping };
enum class Level : std::uint8_t { Start, Message, Symbols, Row, Done };
enum class Slot : std::uint8_t { Ignore, Type, Symbols, Field };

std::optional<Kind> kind_of_type(std::string_view type) {
    if (type == "snapshot") return Kind::Snapshot;
    if (type == "update") return Kind::Update;
    if (type == "afterhours") return Kind::AfterHours;
    if (type == "ping") return Kind::Ping;
    return std::nullopt;
}

class MessageHandler {
public:
    static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }

    bool on_object_begin(json::error_code& ec) {
        if (skip_ > 0) return ++skip_, true;
        switch (level_) {
        case Level::Start:
            level_ = Level::Message;
            return true;
        case Level::Message:
            if (slot_ == Slot::Type) return fail(ec, "\"type\" is not a string");
            if (slot_ == Slot::Symbols && !symbols_not_array(ec)) return false;
            skip_ = 1;
            return true;
        case Level::Symbols:
            level_ = Level::Row;
            slot_ = Slot::Ignore;
            draft_.reset();
            return true;
        case Level::Row:
            if (slot_ == Slot::Field && !mark_invalid(ec)) return false;
            skip_ = 1;
            return true;
        case Level::Done:
            break;
        }
        return fail(ec, "unexpected value");
    }

    bool on_object_end(std::size_t, json::error_code& ec) {
        if (skip_ > 0) return --skip_, true;
        if (level_ == Level::Row) {
            level_ = Level::Symbols;
            return finish_row(ec);
        }
        level_ = Level::Done;
        return true;
    }

    bool on_array_begin(json::error_code& ec) {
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
            if (!row_not_object(ec)) return false;
            skip_ = 1;
            return true;
        case Level::Row:
            if (slot_ == Slot::Field && !mark_invalid(ec)) return false;
            skip_ = 1;
            return true;
        case Level::Done:
            break;
        }
        return fail(ec, "unexpected value");
    }

    bool on_array_end(std::size_t, json::error_code&) {
        if (skip_ > 0) return --skip_, true;
        level_ = Level::Message;  // only the "symbols" array is ever entered
        return true;
    }

    bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
        if (skip_ == 0) key_buf_.append(s.data(), s.size());
        return true;
    }

    bool on_key(json::string_view s, std::size_t, json::error_code& ec) {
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

    bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
        if (skip_ > 0) return true;
        if (level_ == Level::Message && slot_ == Slot::Type) {
            type_buf_.append(s.data(), s.size());
            return true;
        }
        if (level_ != Level::Row) return true;  // judged when the string ends
        if (slot_ != Slot::Field) return true;
        if (detail::kind_of(field_) != FieldKind::Text) return true;  // judged when the string ends
        text_target(!string_open_).append(s.data(), s.size());
        string_open_ = true;
        return true;
    }

    bool on_string(json::string_view s, std::size_t, json::error_code& ec) {
        if (skip_ > 0) return true;
        if (level_ != Level::Row) {
            if (level_ == Level::Message && slot_ == Slot::Type) return type_value(s, ec);
            return scalar_outside_row(ec);
        }
        if (slot_ != Slot::Field) return true;
        if (detail::kind_of(field_) != FieldKind::Text) return mark_invalid(ec);
        text_target(!string_open_).append(s.data(), s.size());
        string_open_ = false;
        return true;
    }

    bool on_number_part(json::string_view s, json::error_code&) {
        if (skip_ == 0 && level_ == Level::Row && slot_ == Slot::Field) num_buf_.append(s.data(), s.size());
        return true;
    }

    bool on_int64(std::int64_t i, json::string_view s, json::error_code& ec) {
        if (!at_field()) return scalar_elsewhere(ec);
        switch (detail::kind_of(field_)) {
        case FieldKind::Int64:
            int64_target() = i;
            return number_done(true);
        case FieldKind::Uint32:
            if (i < 0 || i > std::numeric_limits<std::uint32_t>::max()) return number_done(mark_invalid(ec));
            draft_.row.hodc = static_cast<std::uint32_t>(i);
            return number_done(true);
        case FieldKind::Number:
            return set_number(s, static_cast<double>(i), ec);
        case FieldKind::Text:
            break;
        }
        return number_done(mark_invalid(ec));
    }

    bool on_uint64(std::uint64_t u, json::string_view s, json::error_code& ec) {
        if (!at_field()) return scalar_elsewhere(ec);
        switch (detail::kind_of(field_)) {
        case FieldKind::Number:
            return set_number(s, static_cast<double>(u), ec);
        case FieldKind::Int64:  // the parser gives uint64 only above the int64 range
        case FieldKind::Uint32:
        case FieldKind::Text:
            break;
        }
        return number_done(mark_invalid(ec));
    }

    bool on_double(double d, json::string_view s, json::error_code& ec) {
        if (!at_field()) return scalar_elsewhere(ec);
        // Integer fields never accept a fraction, an exponent, or an integer beyond 64 bits.
        if (detail::kind_of(field_) != FieldKind::Number) return number_done(mark_invalid(ec));
        return set_number(s, d, ec);
    }

    bool on_bool(bool, json::error_code& ec) {
        if (!at_field()) return scalar_elsewhere(ec);
        return mark_invalid(ec);
    }

    bool on_null(json::error_code& ec) {
        if (!at_field()) return scalar_elsewhere(ec);
        draft_.marks.null |= field_bit(field_);
        return true;
    }

    // After the parser accepted the text: the rules that need the whole message.
    util::Result<WsMessage> finish() && {
        if (level_ != Level::Done) return util::make_error("feed message: incomplete");
        switch (kind_) {
        case Kind::Unknown:
            return util::make_error("feed message: no \"type\"");
        case Kind::Ping:
            return WsMessage{Ping{}};
        case Kind::Snapshot:
        case Kind::Update:
        case Kind::AfterHours:
            break;
        }
        if (symbols_seen_ == 0) return util::make_error("feed message: no \"symbols\"");
        if (symbols_seen_ > 1) return util::make_error("feed message: \"symbols\" given twice");
        if (symbols_bad_) return util::make_error("feed message: \"symbols\" is not an array of objects");
        for (detail::RowDraft& draft : pending_) {
            if (!take_row(draft)) return util::make_error("feed message: a row breaks the rules of its kind");
        }
        switch (kind_) {
        case Kind::Snapshot:
            return WsMessage{Snapshot{std::move(symbol_rows_)}};
        case Kind::Update:
            return WsMessage{Update{std::move(symbol_rows_)}};
        default:
            return WsMessage{AfterHoursGainers{std::move(ah_rows_)}};
        }
    }

    const char* failure() const { return failure_; }

    // The length of the whole text, from which the number of rows is guessed.
    void set_text_size(std::size_t size) { text_size_ = size; }

private:
    bool fail(json::error_code& ec, const char* reason) {
        failure_ = reason;
        ec = json::error::syntax;  // the parser needs some error; `failure_` says which
        return false;
    }

    bool kind_known() const { return kind_ != Kind::Unknown; }

    bool at_field() const { return skip_ == 0 && level_ == Level::Row && slot_ == Slot::Field; }

    // A scalar that is not a row field's value.
    bool scalar_elsewhere(json::error_code& ec) {
        if (skip_ > 0 || level_ == Level::Row) return true;  // inside an ignored value or member
        return scalar_outside_row(ec);
    }

    bool scalar_outside_row(json::error_code& ec) {
        switch (level_) {
        case Level::Start:
            return fail(ec, "message is not an object");
        case Level::Message:
            if (slot_ == Slot::Type) return fail(ec, "\"type\" is not a string");
            if (slot_ == Slot::Symbols) return symbols_not_array(ec);
            return true;
        case Level::Symbols:
            return row_not_object(ec);
        case Level::Row:
        case Level::Done:
            break;
        }
        return true;
    }

    // While the type is unknown it may turn out to be "ping", for which "symbols" is an
    // ignored member: record the fault and judge it at the end.
    bool symbols_not_array(json::error_code& ec) {
        if (kind_known()) return fail(ec, "\"symbols\" is not an array");
        symbols_bad_ = true;
        return true;
    }

    bool row_not_object(json::error_code& ec) {
        if (kind_known()) return fail(ec, "a row is not an object");
        symbols_bad_ = true;
        return true;
    }

    bool mark_invalid(json::error_code& ec) {
        // Once the kind is known only its own fields reach here, so the message fails now.
        if (kind_known()) return fail(ec, "a row field has a value of the wrong kind");
        draft_.marks.invalid |= field_bit(field_);
        return true;
    }

    bool message_key(std::string_view key, json::error_code& ec) {
        if (key == "type") {
            if (type_seen_) return fail(ec, "\"type\" given twice");
            type_seen_ = true;
            slot_ = Slot::Type;
        } else if (key == "symbols") {
            ++symbols_seen_;
            if (kind_ == Kind::Ping) {
                slot_ = Slot::Ignore;
            } else if (symbols_seen_ > 1) {
                if (kind_known()) return fail(ec, "\"symbols\" given twice");
                slot_ = Slot::Ignore;
            } else {
                slot_ = Slot::Symbols;
            }
        } else {
            slot_ = Slot::Ignore;
        }
        return true;
    }

    bool type_value(json::string_view s, json::error_code& ec) {
        std::string_view type(s.data(), s.size());
        if (!type_buf_.empty()) {
            type_buf_.append(type);
            type = type_buf_;
        }
        const std::optional<Kind> kind = kind_of_type(type);
        if (!kind) return fail(ec, "unknown \"type\"");
        kind_ = *kind;
        if (kind_ == Kind::Snapshot || kind_ == Kind::Update) relevant_ = detail::SYMBOL_ROW_FIELDS;
        if (kind_ == Kind::AfterHours) relevant_ = detail::AH_ROW_FIELDS;
        return true;
    }

    bool row_key(std::string_view key, json::error_code& ec) {
        const std::optional<Field> field = detail::field_of_key(key);
        if (!field || !(relevant_ & field_bit(*field))) {
            slot_ = Slot::Ignore;
            return true;
        }
        const std::uint32_t bit = field_bit(*field);
        if (draft_.marks.seen & bit) {
            if (kind_known()) return fail(ec, "a row field given twice");
            draft_.marks.repeated |= bit;
        }
        draft_.marks.seen |= bit;
        slot_ = Slot::Field;
        field_ = *field;
        string_open_ = false;
        return true;
    }

    bool finish_row(json::error_code& ec) {
        if (!kind_known()) {
            pending_.push_back(std::move(draft_));
            return true;
        }
        if (!take_row(draft_)) return fail(ec, "a row breaks the rules of its kind");
        return true;
    }

    // Rows of real messages take a few hundred bytes each; reserving for that many saves
    // most of the list's regrowth. Bounded by the text, so a hostile text gains nothing.
    void reserve_rows() {
        const std::size_t guess = text_size_ / BYTES_PER_ROW_GUESS;
        if (kind_ == Kind::AfterHours) {
            ah_rows_.reserve(guess);
        } else if (kind_known()) {
            symbol_rows_.reserve(guess);
        }
    }

    bool take_row(detail::RowDraft& draft) {
        if (kind_ == Kind::AfterHours) return detail::take_ah_row(draft, ah_rows_);
        return detail::take_symbol_row(draft, symbol_rows_);
    }

    // The text being collected for the current text field; `fresh` drops what a previous
    // value of the same member left (such a row fails or the field is ignored anyway).
    std::string& text_target(bool fresh) {
        std::string* target = &draft_.row.sym;
        if (field_ == Field::Name) {
            if (!draft_.row.name) draft_.row.name.emplace();
            target = &*draft_.row.name;
        } else if (field_ == Field::Sector) {
            if (!draft_.row.sector) draft_.row.sector.emplace();
            target = &*draft_.row.sector;
        }
        if (fresh) target->clear();
        return *target;
    }

    std::int64_t& int64_target() {
        if (field_ == Field::Tc) return draft_.row.tc;
        if (field_ == Field::Vpm) return draft_.row.vpm;
        return draft_.row.vol;
    }

    bool set_number(json::string_view last_part, double approx, json::error_code& ec) {
        std::string_view text(last_part.data(), last_part.size());
        if (!num_buf_.empty()) {
            num_buf_.append(text);
            text = num_buf_;
        }
        const std::optional<double> value = detail::json_number_to_double(text, approx);
        if (!value) return number_done(mark_invalid(ec));  // beyond the double range
        SymbolRow& r = draft_.row;
        switch (field_) {
        case Field::Last: r.last = *value; break;
        case Field::Chg: r.chg = *value; break;
        case Field::Rvol: r.rvol = *value; break;
        case Field::Float: r.float_shares = *value; break;
        case Field::Gap: r.gap = *value; break;
        case Field::Hod: r.hod = *value; break;
        case Field::Dvol: r.dvol = *value; break;
        case Field::Mcap: r.mcap = *value; break;
        case Field::Prev: draft_.prev = *value; break;
        default: break;
        }
        return number_done(true);
    }

    bool number_done(bool ok) {
        num_buf_.clear();
        return ok;
    }

    Kind kind_ = Kind::Unknown;
    Level level_ = Level::Start;
    Slot slot_ = Slot::Ignore;
    Field field_ = Field::Sym;
    bool type_seen_ = false;
    bool string_open_ = false;
    bool symbols_bad_ = false;
    unsigned symbols_seen_ = 0;
    std::size_t skip_ = 0;  // open containers of an ignored value
    std::uint32_t relevant_ = detail::ALL_FIELDS;
    const char* failure_ = nullptr;
    std::size_t text_size_ = 0;

    detail::RowDraft draft_;
    std::vector<detail::RowDraft> pending_;  // rows read before "type"
    std::vector<SymbolRow> symbol_rows_;
    std::vector<AhRow> ah_rows_;
    std::string key_buf_;
    std::string type_buf_;
    std::string num_buf_;
};

bool is_json_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

namespace detail {

util::Result<WsMessage> decode_with_events(std::string_view text) {
    json::parse_options options;
    options.max_depth = EVENT_MAX_DEPTH;
    json::basic_parser<MessageHandler> parser(options);
    parser.handler().set_text_size(text.size());
    json::error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec) {
        if (const char* reason = parser.handler().failure()) return util::make_error(std::string("feed message: ") + reason);
        return util::make_error("feed message: invalid JSON: " + ec.message());
    }
    // The parser takes trailing whitespace along; anything it left is a second value or garbage.
    for (std::size_t i = used; i < text.size(); ++i) {
        if (!is_json_whitespace(text[i])) return util::make_error("feed message: text after the JSON value");
    }
    return std::move(parser.handler()).finish();
}

}  // namespace detail
}  // namespace model
