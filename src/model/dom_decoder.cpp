// Decodes a feed message with simdjson's DOM parser, which validates the whole text (as the event
// decoder's parser does) and parses numbers correctly rounded. The rules of the format are the
// event decoder's, applied to the parsed tree: the message object's "type" and "symbols", then
// each row as a draft judged by the rules of its kind (row_draft.h, shared by both decoders).

#include <simdjson.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "model/decoders.h"
#include "model/row_draft.h"

namespace model::detail {
namespace {

namespace dom = simdjson::dom;

enum class Kind : std::uint8_t { Snapshot, Update, AfterHours, Ping };

std::optional<Kind> kind_of_type(std::string_view type) {
    if (type == "snapshot") return Kind::Snapshot;
    if (type == "update") return Kind::Update;
    if (type == "afterhours") return Kind::AfterHours;
    if (type == "ping") return Kind::Ping;
    return std::nullopt;
}

util::Error refused(const char* reason) { return util::make_error(std::string("feed message: ") + reason); }

// One parser per thread, reused: it keeps its buffers, sized for the longest text it has read
// (at most DOM_MAX_TEXT), so that decoding allocates nothing for them once warm. Null when the
// parser could not be given its nesting limit; every text then goes to the event decoder.
dom::parser* thread_parser() {
    thread_local dom::parser parser(DOM_MAX_TEXT);
    thread_local const bool ready = parser.allocate(0, DOM_MAX_DEPTH) == simdjson::SUCCESS;
    return ready ? &parser : nullptr;
}

// Whether `text` holds a number written "-0" (or "-0" with more zeros after the sign, which JSON
// does not allow): the one spelling whose sign the parsed tree loses.
bool has_minus_zero(std::string_view text) {
    for (std::size_t at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 1)) {
        const std::size_t next = at + 2;
        if (next == text.size()) return true;
        const char c = text[next];
        const bool number_goes_on = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E';
        if (!number_goes_on) return true;
    }
    return false;
}

// Reads row objects, each into a SymbolRow (and `prev` for an after-hours row), noting what the
// rules need: fields seen, repeated, of the wrong kind, null.
// Whether `text` holds a number whose exponent has ten digits or more (or a run of ten digits after
// an "e" that follows a digit anywhere, which is enough to be careful): the event decoder refuses
// an exponent beyond the range of an int, where simdjson reads such a number as a zero.
bool has_long_exponent(std::string_view text) {
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    for (const char marker : {'e', 'E'}) {
        for (std::size_t at = text.find(marker, 1); at != std::string_view::npos; at = text.find(marker, at + 1)) {
            if (!is_digit(text[at - 1])) continue;
            std::size_t digit = at + 1;
            if (digit < text.size() && (text[digit] == '-' || text[digit] == '+')) ++digit;
            std::size_t end = digit;
            while (end < text.size() && is_digit(text[end])) ++end;
            if (end - digit >= 10) return true;
        }
    }
    return false;
}

class RowReader {
public:
    RowReader(std::uint32_t relevant, std::string_view text) : relevant_(relevant), text_(text) {}

    // Returns false when it cannot tell a value exactly (see decoders.h).
    bool read(dom::object object, SymbolRow& row, double& prev, FieldMarks& marks) {
        for (dom::key_value_pair member : object) {
            const std::optional<Field> field = field_of_key(member.key);
            if (!field || !(relevant_ & field_bit(*field))) {
                skipped_ = true;
                continue;
            }
            const std::uint32_t bit = field_bit(*field);
            marks.repeated |= marks.seen & bit;
            marks.seen |= bit;
            if (!read_value(*field, member.value, row, prev, marks)) return false;
        }
        return true;
    }

private:
    bool read_value(Field field, dom::element value, SymbolRow& row, double& prev, FieldMarks& marks) {
        const std::uint32_t bit = field_bit(field);
        const dom::element_type type = value.type();
        if (type == dom::element_type::NULL_VALUE) {
            marks.null |= bit;
            return true;
        }
        switch (kind_of(field)) {
        case FieldKind::Text:
            if (type != dom::element_type::STRING) {
                marks.invalid |= bit;
                return true;
            }
            text_of(field, row).assign(value.get_string().value_unsafe());
            return true;
        case FieldKind::Int64:
            if (type != dom::element_type::INT64) {
                marks.invalid |= bit;
                return true;
            }
            int64_of(field, row) = value.get_int64().value_unsafe();
            return true;
        case FieldKind::Uint32: {
            const std::int64_t i = type == dom::element_type::INT64 ? value.get_int64().value_unsafe() : -1;
            if (i < 0 || i > std::numeric_limits<std::uint32_t>::max()) {
                marks.invalid |= bit;
                return true;
            }
            row.hodc = static_cast<std::uint32_t>(i);
            return true;
        }
        case FieldKind::Number:
            break;
        }
        double number = 0.0;
        if (type == dom::element_type::DOUBLE) {
            number = value.get_double().value_unsafe();
            zero_double_ = zero_double_ || number == 0.0;
        } else if (type == dom::element_type::INT64) {
            const std::int64_t i = value.get_int64().value_unsafe();
            if (i == 0 && minus_zero()) return false;
            number = static_cast<double>(i);  // rounded to nearest, as the text would be
        } else if (type == dom::element_type::UINT64) {
            number = static_cast<double>(value.get_uint64().value_unsafe());
        } else {
            marks.invalid |= bit;
            return true;
        }
        set_number(field, number, row, prev);
        return true;
    }

public:
    // Whether a number of the text may have been written with an exponent the event decoder
    // refuses: simdjson makes such a number a zero, in a field read or in a value skipped.
    bool may_hide_long_exponent() const { return skipped_ || zero_double_; }

private:
    // Looked up once per text, and only when a whole 0 appears where a number is wanted.
    bool minus_zero() {
        if (!minus_zero_) minus_zero_ = has_minus_zero(text_);
        return *minus_zero_;
    }

    static std::string& text_of(Field field, SymbolRow& row) {
        if (field == Field::Name) return row.name.emplace();
        if (field == Field::Sector) return row.sector.emplace();
        return row.sym;
    }

    static std::int64_t& int64_of(Field field, SymbolRow& row) {
        if (field == Field::Tc) return row.tc;
        if (field == Field::Vpm) return row.vpm;
        return row.vol;
    }

    static void set_number(Field field, double value, SymbolRow& r, double& prev) {
        switch (field) {
        case Field::Last: r.last = value; break;
        case Field::Chg: r.chg = value; break;
        case Field::Rvol: r.rvol = value; break;
        case Field::Float: r.float_shares = value; break;
        case Field::Gap: r.gap = value; break;
        case Field::Hod: r.hod = value; break;
        case Field::Dvol: r.dvol = value; break;
        case Field::Mcap: r.mcap = value; break;
        case Field::Prev: prev = value; break;
        default: break;
        }
    }

    std::uint32_t relevant_;
    std::string_view text_;
    std::optional<bool> minus_zero_;
    bool skipped_ = false;
    bool zero_double_ = false;
};

enum class RowsVerdict : std::uint8_t { Good, NotObjects, BrokeRules, Undecided };

// Symbol rows are read straight into the list: a message with one bad row is dropped whole,
// so nothing needs taking back.
RowsVerdict read_rows(dom::array list, RowReader& reader, std::vector<SymbolRow>& rows) {
    rows.reserve(list.size());
    double unused_prev = 0.0;
    for (dom::element element : list) {
        dom::object object;
        if (element.get_object().get(object) != simdjson::SUCCESS) return RowsVerdict::NotObjects;
        FieldMarks marks;
        if (!reader.read(object, rows.emplace_back(), unused_prev, marks)) return RowsVerdict::Undecided;
        if (!follows_rules(marks, SYMBOL_ROW_FIELDS, SYMBOL_ROW_REQUIRED)) return RowsVerdict::BrokeRules;
    }
    return RowsVerdict::Good;
}

RowsVerdict read_rows(dom::array list, RowReader& reader, std::vector<AhRow>& rows) {
    rows.reserve(list.size());
    RowDraft draft;
    for (dom::element element : list) {
        dom::object object;
        if (element.get_object().get(object) != simdjson::SUCCESS) return RowsVerdict::NotObjects;
        draft.reset();
        if (!reader.read(object, draft.row, draft.prev, draft.marks)) return RowsVerdict::Undecided;
        if (!take_ah_row(draft, rows)) return RowsVerdict::BrokeRules;
    }
    return RowsVerdict::Good;
}

template <class Rows, class Make>
std::optional<util::Result<WsMessage>> decode_rows(dom::array list, std::uint32_t relevant, std::string_view text,
                                                   Make make) {
    RowReader reader(relevant, text);
    Rows rows;
    switch (read_rows(list, reader, rows)) {
    case RowsVerdict::Good:
        if (reader.may_hide_long_exponent() && has_long_exponent(text)) return std::nullopt;
        return util::Result<WsMessage>(make(std::move(rows)));
    case RowsVerdict::NotObjects:
        return refused("a row is not an object");
    case RowsVerdict::BrokeRules:
        return refused("a row breaks the rules of its kind");
    case RowsVerdict::Undecided:
        break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<util::Result<WsMessage>> decode_with_dom(std::string_view text) {
    dom::parser* parser = thread_parser();
    if (parser == nullptr || text.size() > DOM_MAX_TEXT) return std::nullopt;
    dom::element document;
    if (parser->parse(text.data(), text.size()).get(document) != simdjson::SUCCESS) return std::nullopt;

    dom::object message;
    if (document.get_object().get(message) != simdjson::SUCCESS) return refused("message is not an object");
    unsigned types = 0, symbols_seen = 0, others = 0;
    dom::element type, symbols;
    for (dom::key_value_pair member : message) {
        if (member.key == "type") {
            if (++types == 1) type = member.value;
        } else if (member.key == "symbols") {
            if (++symbols_seen == 1) symbols = member.value;
        } else {
            ++others;
        }
    }
    // Members that are not read may hold a number the event decoder refuses (has_long_exponent).
    if (others > 0 && has_long_exponent(text)) return std::nullopt;
    if (types == 0) return refused("no \"type\"");
    if (types > 1) return refused("\"type\" given twice");
    std::string_view type_text;
    if (type.get_string().get(type_text) != simdjson::SUCCESS) return refused("\"type\" is not a string");
    const std::optional<Kind> kind = kind_of_type(type_text);
    if (!kind) return refused("unknown \"type\"");
    if (*kind == Kind::Ping) {
        if (symbols_seen > 0 && has_long_exponent(text)) return std::nullopt;
        return util::Result<WsMessage>(WsMessage{Ping{}});
    }

    if (symbols_seen == 0) return refused("no \"symbols\"");
    if (symbols_seen > 1) return refused("\"symbols\" given twice");
    dom::array list;
    if (symbols.get_array().get(list) != simdjson::SUCCESS) return refused("\"symbols\" is not an array");

    switch (*kind) {
    case Kind::AfterHours:
        return decode_rows<std::vector<AhRow>>(list, AH_ROW_FIELDS, text,
                                               [](std::vector<AhRow>&& rows) { return WsMessage{AfterHoursGainers{std::move(rows)}}; });
    case Kind::Snapshot:
        return decode_rows<std::vector<SymbolRow>>(list, SYMBOL_ROW_FIELDS, text,
                                                   [](std::vector<SymbolRow>&& rows) { return WsMessage{Snapshot{std::move(rows)}}; });
    case Kind::Update:
    case Kind::Ping:
        break;
    }
    return decode_rows<std::vector<SymbolRow>>(list, SYMBOL_ROW_FIELDS, text,
                                               [](std::vector<SymbolRow>&& rows) { return WsMessage{Update{std::move(rows)}}; });
}

}  // namespace model::detail
