// Decodes a feed message with simdjson's DOM parser, which validates the whole text (as the event
// decoder's parser does) and parses numbers correctly rounded. The rules of the format are the
// event decoder's, applied to the parsed tree: the message object's "type" and "symbols", then
// each row read through its field table (row_reader.h, shared by both decoders).

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/decoders.h"
#include "model/row_reader.h"

namespace model::detail {
namespace {

namespace dom = simdjson::dom;
namespace ondemand = simdjson::ondemand;

util::Error refused(const char* reason) { return util::make_error(std::string("feed message: ") + reason); }

// One parser per thread, reused: it keeps its buffers, sized for the longest text it has read,
// so that decoding allocates nothing for them once warm. Not ready when it could not be given its
// nesting limit; every text then goes to the event decoder.
struct ThreadParser {
    dom::parser parser{DOM_MAX_TEXT};
    bool ready = parser.allocate(0, DOM_MAX_DEPTH) == simdjson::SUCCESS;
};

ThreadParser& thread_parser() {
    thread_local ThreadParser held;
    return held;
}

// A parser that has read a longer text than this is replaced after it: its buffers take about
// fifteen bytes for every byte of the longest text (the tape alone eight), and one snapshot
// must not leave each feed thread holding megabytes for the small updates that follow.
constexpr std::size_t KEPT_PARSER_TEXT = std::size_t{256} << 10;

constexpr std::uint32_t NOT_IN_A_ROW = std::numeric_limits<std::uint32_t>::max();

// Where a value is: the index of its member in the message object and, for a member of a row,
// the row's index in "symbols" and the member's index in the row. Ordered as in the text.
struct Place {
    std::uint32_t member = 0;
    std::uint32_t row = NOT_IN_A_ROW;
    std::uint32_t row_member = 0;
    auto operator<=>(const Place&) const = default;
};

// A value of which the parsed tree keeps less than the text, so that its raw text decides:
//  - a whole 0 in a number field, whose sign the tree drops ("-0" is -0.0);
//  - a value that is, or holds, a number the tree holds as a double zero, which may have been
//    written with an exponent beyond the event decoder's range (simdjson reads 0e99999999999 and
//    1e-99999999999 as zeros; the event decoder refuses the text).
struct Doubt {
    Place place;
    std::size_t field = NO_FIELD;  // for a whole 0: its number field
};

// Whether `json` holds a number whose exponent has ten digits or more (or a run of ten digits
// after an "e" that follows a digit anywhere, which is enough to be careful): beyond the range
// of an int, where the event decoder refuses the text.
bool has_long_exponent(std::string_view json) {
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    for (const char marker : {'e', 'E'}) {
        for (std::size_t at = json.find(marker, 1); at != std::string_view::npos; at = json.find(marker, at + 1)) {
            if (!is_digit(json[at - 1])) continue;
            std::size_t digit = at + 1;
            if (digit < json.size() && (json[digit] == '-' || json[digit] == '+')) ++digit;
            std::size_t end = digit;
            while (end < json.size() && is_digit(json[end])) ++end;
            if (end - digit >= 10) return true;
        }
    }
    return false;
}

// Whether `value` is, or holds, a number that the tree holds as a double zero.
bool holds_double_zero(dom::element value) {
    switch (value.type()) {
    case dom::element_type::DOUBLE:
        return value.get_double().value_unsafe() == 0.0;
    case dom::element_type::ARRAY: {
        const dom::array items = value.get_array().value_unsafe();
        return std::any_of(items.begin(), items.end(), holds_double_zero);
    }
    case dom::element_type::OBJECT: {
        const dom::object members = value.get_object().value_unsafe();
        return std::any_of(members.begin(), members.end(),
                           [](const dom::key_value_pair& member) { return holds_double_zero(member.value); });
    }
    default:
        return false;
    }
}

// The raw JSON of `value`: the whole text of an object or an array, the token of anything else
// (with the blanks that follow it).
simdjson::error_code raw_json_of(ondemand::value value, std::string_view& raw) {
    ondemand::json_type type;
    if (const auto error = value.type().get(type)) return error;
    if (type == ondemand::json_type::object) {
        ondemand::object object;
        if (const auto error = value.get_object().get(object)) return error;
        return object.raw_json().get(raw);
    }
    if (type == ondemand::json_type::array) {
        ondemand::array array;
        if (const auto error = value.get_array().get(array)) return error;
        return array.raw_json().get(raw);
    }
    raw = value.raw_json_token();
    return simdjson::SUCCESS;
}

// Finds the raw JSON of each doubted value by its place, with simdjson's on-demand parser, which
// keeps where each value is in the text. `doubts` are in the order of the text. Reads the text
// once more, but only as far as the last doubt, and passes over what lies between.
class RawValues {
public:
    RawValues(std::string_view text, std::span<const Doubt> doubts) : text_(text), padded_(text), doubts_(doubts) {}

    // The raw JSON of every doubt, in order, as views into the text; false when they cannot be
    // found, which does not happen to a text the DOM parser accepted.
    bool find(std::vector<std::string_view>& raw) {
        ondemand::document document;
        ondemand::object message;
        if (parser_.iterate(padded_).get(document) || document.get_object().get(message)) return false;
        raw.clear();
        std::uint32_t member_index = 0;
        for (auto member : message) {
            if (next_ == doubts_.size()) break;
            ondemand::value value;
            if (doubts_[next_].place.member == member_index) {
                if (member.value().get(value)) return false;
                if (!(doubts_[next_].place.row == NOT_IN_A_ROW ? take(value, raw) : find_in_rows(value, raw))) return false;
            }
            ++member_index;
        }
        return next_ == doubts_.size();
    }

private:
    bool take(ondemand::value value, std::vector<std::string_view>& raw) {
        std::string_view json;
        if (raw_json_of(value, json)) return false;
        raw.push_back(text_.substr(static_cast<std::size_t>(json.data() - padded_.data()), json.size()));
        ++next_;
        return true;
    }

    bool in_row(std::uint32_t member, std::uint32_t row) const {
        return next_ < doubts_.size() && doubts_[next_].place.member == member && doubts_[next_].place.row == row;
    }

    bool find_in_rows(ondemand::value symbols, std::vector<std::string_view>& raw) {
        const std::uint32_t member = doubts_[next_].place.member;
        ondemand::array rows;
        if (symbols.get_array().get(rows)) return false;
        std::uint32_t row_index = 0;
        for (auto element : rows) {
            if (next_ == doubts_.size() || doubts_[next_].place.member != member) break;
            if (in_row(member, row_index)) {
                ondemand::object row;
                if (element.get_object().get(row)) return false;
                std::uint32_t row_member = 0;
                for (auto field : row) {
                    if (!in_row(member, row_index)) break;
                    if (doubts_[next_].place.row_member == row_member) {
                        ondemand::value value;
                        if (field.value().get(value) || !take(value, raw)) return false;
                    }
                    ++row_member;
                }
            }
            ++row_index;
        }
        return true;
    }

    std::string_view text_;
    simdjson::padded_string padded_;
    std::span<const Doubt> doubts_;
    ondemand::parser parser_;
    std::size_t next_ = 0;
};

// Settles the doubts from the raw text of their values. False when the event decoder must judge
// the text (a zero with a long exponent); otherwise `negative_zeros` are the whole zeros written "-0".
bool settle(std::string_view text, std::vector<Doubt>& doubts, std::vector<const Doubt*>& negative_zeros) {
    negative_zeros.clear();
    if (doubts.empty()) return true;
    std::ranges::sort(doubts, {}, &Doubt::place);
    std::vector<std::string_view> raw;
    if (!RawValues(text, doubts).find(raw)) return false;
    for (std::size_t i = 0; i < doubts.size(); ++i) {
        if (doubts[i].field == NO_FIELD) {
            if (has_long_exponent(raw[i])) return false;
        } else if (raw[i].starts_with('-')) {
            negative_zeros.push_back(&doubts[i]);
        }
    }
    return true;
}

enum class RowsVerdict : std::uint8_t { Good, NotObjects, BrokeRules };

// Reads the rows of the "symbols" array, the `member`-th member of the message, through the field
// table of `Row`, noting the doubts it meets. A message with one bad row is dropped whole, so
// rows are read straight into the list and nothing needs taking back.
template <class Row>
class RowsReader {
public:
    RowsReader(std::uint32_t member, std::vector<Doubt>& doubts) : member_(member), doubts_(doubts) {}

    RowsVerdict read(dom::array list, std::vector<Row>& rows) {
        rows.reserve(list.size());
        std::uint32_t row_index = 0;
        for (dom::element element : list) {
            dom::object object;
            if (element.get_object().get(object) != simdjson::SUCCESS) return RowsVerdict::NotObjects;
            if (!read_row(object, rows.emplace_back(), row_index++)) return RowsVerdict::BrokeRules;
        }
        return RowsVerdict::Good;
    }

private:
    using Table = FieldTable<Row>;

    bool read_row(dom::object object, Row& row, std::uint32_t row_index) {
        FieldMarks marks;
        std::uint32_t row_member = 0;
        for (dom::key_value_pair member : object) {
            const Place place{member_, row_index, row_member++};
            const std::size_t field = Table::index_of(member.key);
            if (field == NO_FIELD) {
                if (holds_double_zero(member.value)) doubts_.push_back(Doubt{place});
                continue;
            }
            if (!note_field<Row>(marks, field) || !read_value(row, field, member.value, marks, place)) return false;
        }
        return has_required<Row>(marks);
    }

    // False when the value is of the wrong kind for the field or out of its range.
    bool read_value(Row& row, std::size_t field, dom::element value, FieldMarks& marks, const Place& place) {
        const dom::element_type type = value.type();
        if (type == dom::element_type::NULL_VALUE) {
            marks.null |= Table::bit(field);
            return true;
        }
        switch (Table::KINDS[field]) {
        case FieldKind::Text:
            if (type != dom::element_type::STRING) return false;
            text_of(row, field).assign(value.get_string().value_unsafe());
            return true;
        case FieldKind::Int64:
        case FieldKind::Uint32:
            return type == dom::element_type::INT64 && set_integer(row, field, value.get_int64().value_unsafe());
        case FieldKind::Number:
            break;
        }
        switch (type) {
        case dom::element_type::DOUBLE: {
            const double number = value.get_double().value_unsafe();
            if (number == 0.0) doubts_.push_back(Doubt{place});
            set_number(row, field, number);
            return true;
        }
        case dom::element_type::INT64: {
            const std::int64_t whole = value.get_int64().value_unsafe();
            if (whole == 0) doubts_.push_back(Doubt{place, field});
            set_number(row, field, static_cast<double>(whole));  // rounded to nearest, as the text would be
            return true;
        }
        case dom::element_type::UINT64:
            set_number(row, field, static_cast<double>(value.get_uint64().value_unsafe()));
            return true;
        default:
            return false;
        }
    }

    std::uint32_t member_;
    std::vector<Doubt>& doubts_;
};

template <class Row, class Make>
std::optional<util::Result<WsMessage>> decode_rows(dom::array list, std::uint32_t member, std::string_view text,
                                                   std::vector<Doubt>& doubts, Make make) {
    std::vector<Row> rows;
    switch (RowsReader<Row>(member, doubts).read(list, rows)) {
    case RowsVerdict::NotObjects:
        return refused("a row is not an object");
    case RowsVerdict::BrokeRules:
        return refused("a row breaks the rules of its kind");
    case RowsVerdict::Good:
        break;
    }
    std::vector<const Doubt*> negative_zeros;
    if (!settle(text, doubts, negative_zeros)) return std::nullopt;
    for (const Doubt* zero : negative_zeros) set_number(rows[zero->place.row], zero->field, -0.0);
    return util::Result<WsMessage>(make(std::move(rows)));
}

std::optional<util::Result<WsMessage>> decode_with_parser(dom::parser* parser, std::string_view text) {
    dom::element document;
    if (parser->parse(text.data(), text.size()).get(document) != simdjson::SUCCESS) return std::nullopt;

    dom::object message;
    if (document.get_object().get(message) != simdjson::SUCCESS) return refused("message is not an object");
    unsigned types = 0, symbols_seen = 0;
    dom::element type, symbols;
    std::uint32_t symbols_member = 0, index = 0;
    std::vector<Doubt> doubts;
    for (dom::key_value_pair member : message) {
        if (member.key == "type" && ++types == 1) {
            type = member.value;
        } else if (member.key == "symbols" && ++symbols_seen == 1) {
            symbols = member.value;
            symbols_member = index;
        } else if (holds_double_zero(member.value)) {
            doubts.push_back(Doubt{Place{index}});
        }
        ++index;
    }
    if (types == 0) return refused("no \"type\"");
    if (types > 1) return refused("\"type\" given twice");
    std::string_view type_text;
    if (type.get_string().get(type_text) != simdjson::SUCCESS) return refused("\"type\" is not a string");
    const std::optional<MessageKind> kind = kind_of_type(type_text);
    if (!kind) return refused("unknown \"type\"");
    if (*kind == MessageKind::Ping) {
        // "symbols" is one more member that is not read.
        if (symbols_seen > 0 && holds_double_zero(symbols)) doubts.push_back(Doubt{Place{symbols_member}});
        std::vector<const Doubt*> unused;
        if (!settle(text, doubts, unused)) return std::nullopt;
        return util::Result<WsMessage>(WsMessage{Ping{}});
    }

    if (symbols_seen == 0) return refused("no \"symbols\"");
    if (symbols_seen > 1) return refused("\"symbols\" given twice");
    dom::array list;
    if (symbols.get_array().get(list) != simdjson::SUCCESS) return refused("\"symbols\" is not an array");

    switch (*kind) {
    case MessageKind::AfterHours:
        return decode_rows<AhRow>(list, symbols_member, text, doubts,
                                  [](std::vector<AhRow>&& rows) { return WsMessage{AfterHoursGainers{std::move(rows)}}; });
    case MessageKind::Snapshot:
        return decode_rows<SymbolRow>(list, symbols_member, text, doubts,
                                      [](std::vector<SymbolRow>&& rows) { return WsMessage{Snapshot{std::move(rows)}}; });
    case MessageKind::Update:
    case MessageKind::Ping:
        break;
    }
    return decode_rows<SymbolRow>(list, symbols_member, text, doubts,
                                  [](std::vector<SymbolRow>&& rows) { return WsMessage{Update{std::move(rows)}}; });
}

}  // namespace

std::optional<util::Result<WsMessage>> decode_with_dom(std::string_view text) {
    ThreadParser& held = thread_parser();
    if (!held.ready || text.size() > DOM_MAX_TEXT) return std::nullopt;
    std::optional<util::Result<WsMessage>> decoded = decode_with_parser(&held.parser, text);
    // The message owns its texts: nothing in it points into the parser.
    if (text.size() > KEPT_PARSER_TEXT) held = ThreadParser{};
    return decoded;
}

}  // namespace model::detail
