// The fast reader: simdjson's DOM parser validates the whole text (also members that are ignored)
// and parses its numbers correctly rounded; a walk over the parsed tree, in the order of the text,
// hands each value on to the message rules (message_rules.h).
//
// The tree holds each number as simdjson read it, not as written. That loses nothing the rules
// read, with one exception: a number whose exponent the rules refuse is read as a zero (simdjson
// reads 0e99999999999 and 1e-99999999999 as 0, larger ones it refuses). So a text in which the
// walk met a zero written with a fraction or an exponent, and which holds an exponent long enough
// to break the rule, is left to the exact reader.

#include <simdjson.h>

#include <cstdint>
#include <limits>

#include "model/json_number.h"
#include "model/message_rules.h"
#include "model/readers.h"

namespace model::detail {
namespace {

namespace dom = simdjson::dom;

// In a text no longer than the fast reader takes, a number can only break the rule on its
// exponent with an exponent written with this many digits or more.
constexpr std::size_t EXPONENT_DIGITS_THAT_MAY_BREAK_THE_RULE = 10;
static_assert(MAX_EXPONENT_AND_DIGITS - static_cast<std::int64_t>(FAST_MAX_TEXT) >= 1'000'000'000,
              "an exponent past the rule needs ten digits in a text the fast reader takes");

// One parser per thread, reused: it keeps its buffers, sized for the longest text it has read,
// so that decoding allocates nothing for them once warm. Not ready when it could not be given its
// nesting limit; every text then goes to the exact reader.
struct ThreadParser {
    dom::parser parser{FAST_MAX_TEXT};
    bool ready = parser.allocate(0, FAST_MAX_DEPTH) == simdjson::SUCCESS;
};

ThreadParser& thread_parser() {
    thread_local ThreadParser held;
    return held;
}

// A parser that has read a longer text than this is replaced after it: its buffers take about
// fifteen bytes for every byte of the longest text (the tape alone eight), and one snapshot
// must not leave each feed thread holding megabytes for the small updates that follow.
constexpr std::size_t KEPT_PARSER_TEXT = std::size_t{256} << 10;

class TreeWalk {
public:
    explicit TreeWalk(MessageRules& rules) : rules_(rules) {}

    // False when the rules refused the message; the walk stops there.
    [[gnu::always_inline]] bool value(dom::element element) {
        switch (element.type()) {
        case dom::element_type::OBJECT:
        case dom::element_type::ARRAY:
            return container(element);
        case dom::element_type::STRING:
            return rules_.string(element.get_string().value_unsafe());
        case dom::element_type::INT64:
            return rules_.number(JsonNumber::of_int64(element.get_int64().value_unsafe()));
        case dom::element_type::UINT64:
            return rules_.number(JsonNumber::of_uint64(element.get_uint64().value_unsafe()));
        case dom::element_type::DOUBLE: {
            const double number = element.get_double().value_unsafe();
            met_double_zero_ = met_double_zero_ || number == 0.0;
            return rules_.number(JsonNumber::of_double(number));
        }
        case dom::element_type::BOOL:
            return rules_.boolean();
        case dom::element_type::NULL_VALUE:
            return rules_.null();
        default:
            break;
        }
        unknown_ = true;  // a kind of value this walk does not know
        return false;
    }

    bool met_double_zero() const { return met_double_zero_; }
    bool met_unknown_value() const { return unknown_; }

private:
    // An object or an array; apart from value() so that the scalars of a row are read in its loop.
    // Flattened: simdjson's getters left as calls made the walk twice as slow as the rows reader
    // it replaced (a snapshot 4.6 ms instead of 5.6).
    [[gnu::flatten]] bool container(dom::element element) {
        if (element.type() == dom::element_type::ARRAY) {
            if (!rules_.array_begin()) return false;
            const dom::array array = element.get_array().value_unsafe();
            for (const dom::element item : array) {
                if (!value(item)) return false;
            }
            return rules_.array_end();
        }
        if (!rules_.object_begin()) return false;
        const dom::object object = element.get_object().value_unsafe();
        for (const dom::key_value_pair member : object) {
            if (!rules_.key(member.key) || !value(member.value)) return false;
        }
        return rules_.object_end();
    }

    MessageRules& rules_;
    bool met_double_zero_ = false;
    bool unknown_ = false;
};

// The verdict of one walk over the tree; `kind` as for MessageRules.
std::optional<util::Result<WsMessage>> read_tree(dom::element document, std::string_view text,
                                                 std::optional<MessageKind> kind) {
    MessageRules rules(kind, text.size());
    TreeWalk walk(rules);
    walk.value(document);
    if (walk.met_unknown_value()) return std::nullopt;
    if (walk.met_double_zero() && may_hold_exponent_of(text, EXPONENT_DIGITS_THAT_MAY_BREAK_THE_RULE)) {
        return std::nullopt;
    }
    if (!rules.refusal() && rules.rows_passed_over()) return read_tree(document, text, rules.kind());
    return std::move(rules).finish();
}

}  // namespace

std::optional<util::Result<WsMessage>> read_fast(std::string_view text) {
    if (const std::optional<Refusal> refusal = refuse_text(text)) return describe(*refusal);
    ThreadParser& held = thread_parser();
    if (!held.ready || text.size() > FAST_MAX_TEXT) return std::nullopt;
    std::optional<util::Result<WsMessage>> verdict;
    dom::element document;
    if (held.parser.parse(text.data(), text.size()).get(document) == simdjson::SUCCESS) {
        verdict = read_tree(document, text, std::nullopt);
    }
    // The message owns its texts: nothing in it points into the parser.
    if (text.size() > KEPT_PARSER_TEXT) held = ThreadParser{};
    return verdict;
}

}  // namespace model::detail
