// The exact reader: Boost.JSON's event parser, which validates the whole text (also members that
// are ignored) and hands each event on to the message rules (message_rules.h). Texts, keys and
// numbers that arrive in parts are joined; every number keeps the rule on its exponent, and a
// number field gets the double nearest to the number's text, which Boost.JSON 1.81's own
// conversion is not.

#include <boost/json/basic_parser_impl.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "model/json_number.h"
#include "model/message_rules.h"
#include "model/readers.h"

namespace model::detail {
namespace {

namespace json = boost::json;
// Boost.JSON 1.92 no longer names its own error_code.
using error_code = boost::system::error_code;

class EventHandler {
public:
    static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

    EventHandler(std::optional<MessageKind> kind, std::size_t text_size) : rules_(kind, text_size) {}

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_comment_part(json::string_view, error_code&) { return true; }
    bool on_comment(json::string_view, error_code&) { return true; }

    bool on_object_begin(error_code& ec) { return go_on(rules_.object_begin(), ec); }
    bool on_object_end(std::size_t, error_code& ec) { return go_on(rules_.object_end(), ec); }
    bool on_array_begin(error_code& ec) { return go_on(rules_.array_begin(), ec); }
    bool on_array_end(std::size_t, error_code& ec) { return go_on(rules_.array_end(), ec); }

    bool on_key_part(json::string_view s, std::size_t, error_code&) { return add_part(s); }
    bool on_key(json::string_view s, std::size_t, error_code& ec) {
        return go_on(whole(s, [this](std::string_view key) { return rules_.key(key); }), ec);
    }

    bool on_string_part(json::string_view s, std::size_t, error_code&) { return add_part(s); }
    bool on_string(json::string_view s, std::size_t, error_code& ec) {
        return go_on(whole(s, [this](std::string_view text) { return rules_.string(text); }), ec);
    }

    bool on_number_part(json::string_view s, error_code&) { return add_part(s); }
    bool on_int64(std::int64_t i, json::string_view, error_code& ec) {
        part_.clear();
        return go_on(rules_.number(JsonNumber::of_int64(i)), ec);
    }
    bool on_uint64(std::uint64_t u, json::string_view, error_code& ec) {
        part_.clear();
        return go_on(rules_.number(JsonNumber::of_uint64(u)), ec);
    }
    // Any number with a fraction or an exponent, or beyond 64 bits.
    bool on_double(double, json::string_view s, error_code& ec) {
        return go_on(whole(s,
                           [this](std::string_view number) {
                               if (!exponent_in_range(number)) return rules_.refuse(Reason::ExponentOutOfRange);
                               const std::optional<double> value = json_number_to_double(number);
                               return rules_.number(value ? JsonNumber::of_double(*value) : JsonNumber::too_large());
                           }),
                     ec);
    }

    bool on_bool(bool, error_code& ec) { return go_on(rules_.boolean(), ec); }
    bool on_null(error_code& ec) { return go_on(rules_.null(), ec); }

    MessageRules& rules() { return rules_; }

private:
    // The parser stops at the first handler that returns false, and needs an error for it; the
    // rules' refusal says which.
    static bool go_on(bool ok, error_code& ec) {
        if (!ok) ec = json::error::syntax;
        return ok;
    }

    bool add_part(json::string_view s) {
        part_.append(s.data(), s.size());
        return true;
    }

    // Calls `f` with the whole of what ends with `last`.
    template <class F>
    bool whole(json::string_view last, F&& f) {
        if (part_.empty()) return f(std::string_view(last.data(), last.size()));
        part_.append(last.data(), last.size());
        const bool ok = f(std::string_view(part_));
        part_.clear();
        return ok;
    }

    MessageRules rules_;
    std::string part_;  // the parts so far of a key, string or number
};

bool is_json_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What the parser's own error means for the message.
Reason reason_of(const error_code& ec) {
    if (ec == json::error::exponent_overflow) return Reason::ExponentOutOfRange;  // past MAX_EXPONENT_AND_DIGITS too
    if (ec == json::error::too_deep) return Reason::TooDeep;
    return Reason::NotJson;
}

// One reading of the text; `kind` as for MessageRules.
util::Result<WsMessage> read_message(std::string_view text, std::optional<MessageKind> kind) {
    json::parse_options options;
    options.max_depth = EXACT_MAX_DEPTH;
    json::basic_parser<EventHandler> parser(options, kind, text.size());
    MessageRules& rules = parser.handler().rules();
    error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec) {
        if (!rules.refusal()) rules.refuse(reason_of(ec));
        return std::move(rules).finish();
    }
    // The parser takes trailing whitespace along; anything it left is a second value or garbage.
    for (std::size_t i = used; i < text.size(); ++i) {
        if (!is_json_whitespace(text[i])) return describe(Refusal{Reason::TextAfterValue});
    }
    if (rules.rows_passed_over()) return read_message(text, rules.kind());
    return std::move(rules).finish();
}

}  // namespace

util::Result<WsMessage> read_exact(std::string_view text) {
    if (const std::optional<Refusal> refusal = refuse_text(text)) return describe(*refusal);
    return read_message(text, std::nullopt);
}

}  // namespace model::detail
