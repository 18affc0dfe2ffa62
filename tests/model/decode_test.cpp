// Feed message decoding: one table of texts, each accepted (with its fields checked) or refused.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "model/feed_message.h"
#include "row_text.h"

namespace model {
namespace {

using test::ah_row;
using test::message;
using test::sym_row;
using Check = std::function<void(const WsMessage&)>;

// One row of the table. The name becomes part of the GoogleTest name, so it must be unique and
// hold only letters, digits and underscores. The check runs only on an accepted message and stays
// null for refused texts.
struct DecodeCase {
    std::string name;
    std::string text;
    bool accepted;
    Check check = nullptr;
};

// Gives the double nearest to the decimal text, as a reference for the decoder's rounding. It
// stays 0.0 if nothing can be parsed.
double from_chars_value(const char* text) {
    double value = 0.0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

// Gives the rows of either kind of message that carries SymbolRow. For a ping or an after-hours
// message std::get throws, which fails the test.
const std::vector<SymbolRow>& symbols_of(const WsMessage& m) {
    if (const auto* s = std::get_if<Snapshot>(&m)) return s->symbols;
    return std::get<Update>(m).symbols;
}

// EXPECT does not stop the caller, so a wrong count is reported and the check goes on with some
// row.
const SymbolRow& only_row(const WsMessage& m) {
    const auto& rows = symbols_of(m);
    EXPECT_EQ(rows.size(), 1u);
    // Static because the function returns a reference: a local row would be gone by the time the
    // caller reads it.
    static const SymbolRow empty;
    return rows.empty() ? empty : rows.front();
}

Check is_ping = [](const WsMessage& m) { EXPECT_TRUE(std::holds_alternative<Ping>(m)); };

// The ASSERT leaves the lambda before std::get could throw on another kind of message.
Check empty_snapshot = [](const WsMessage& m) {
    ASSERT_TRUE(std::holds_alternative<Snapshot>(m));
    EXPECT_TRUE(std::get<Snapshot>(m).symbols.empty());
};

// Builds a check for one row's "last". The sign is compared apart because 0.0 == -0.0 is true, so
// equality alone would miss a lost minus. The expected value is captured by copy, since the check
// runs long after this call has returned.
Check last_is(double expected) {
    return [expected](const WsMessage& m) {
        const SymbolRow& row = only_row(m);
        EXPECT_EQ(row.last, expected);
        EXPECT_EQ(std::signbit(row.last), std::signbit(expected));
    };
}

// Arrays inside one another: nested(2) is "[[]]".
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Builds the whole table in order. Cases change one thing at a time in a row that is otherwise
// valid, so that a refusal can only come from that change. In sym_row and ah_row an empty value
// leaves the field out, and the second argument adds raw members to the row.
std::vector<DecodeCase> cases() {
    std::vector<DecodeCase> c;
    auto ok = [&](std::string name, std::string text, Check check) {
        c.push_back({std::move(name), std::move(text), true, std::move(check)});
    };
    auto bad = [&](std::string name, std::string text) { c.push_back({std::move(name), std::move(text), false}); };
    const std::string row = sym_row({});

    // The message object and its "type".
    ok("ping", R"({"type":"ping"})", is_ping);
    // A ping does not use "symbols", so neither its kind nor a repeat of it, as in the next case,
    // matters.
    ok("ping_with_extra_members", R"({"x":{"y":[1,2,{"z":null}]},"type":"ping","symbols":"no list"})", is_ping);
    ok("ping_with_symbols_twice", R"({"type":"ping","symbols":[1],"symbols":[2]})", is_ping);
    // Rows can arrive before the type is known. They must not be refused on sight, because the
    // type may turn out to be one that ignores them.
    ok("ping_after_junk_rows", R"({"symbols":[1,{"last":"x"}],"type":"ping"})", is_ping);
    ok("escaped_key_and_type", R"({"typ\u0065":"p\u0069ng"})", is_ping);
    bad("byte_order_mark", "\xEF\xBB\xBF" R"({"type":"ping"})");
    bad("byte_order_mark_after_whitespace", " \xEF\xBB\xBF" R"({"type":"ping"})");
    bad("empty_text", "");
    bad("only_whitespace", " \n");
    bad("not_an_object", R"("ping")");
    bad("array_form_message", R"(["ping"])");
    bad("no_type", R"({})");
    bad("type_twice", R"({"type":"ping","type":"ping"})");
    bad("type_letter_case", R"({"type":"Snapshot","symbols":[]})");
    bad("type_unknown", R"({"type":"pong"})");
    bad("type_not_a_string", R"({"type":1})");
    bad("type_null", R"({"type":null})");
    bad("type_object", R"({"type":{"ping":1}})");

    // Around the value.
    ok("whitespace_around", " \t\r\n{\"type\":\"ping\"}\n\t \r", is_ping);
    bad("second_value", R"({"type":"ping"} {"type":"ping"})");
    bad("garbage_after", R"({"type":"ping"}x)");
    // The NUL is appended to a std::string because a plain literal would be cut at it on
    // conversion, and the text would then be a valid ping.
    bad("nul_after", std::string(R"({"type":"ping"})") + '\0');

    // Malformed JSON anywhere fails, even inside an ignored member.
    bad("bad_json_in_ignored_member", R"({"type":"ping","x":[1,2,]})");
    bad("bad_literal_in_ignored_member", R"({"type":"ping","x":tru})");
    bad("comment", R"({"type":"ping"/* c */})");
    // The byte 0xFF occurs nowhere in valid UTF-8, so the text fails although the member is
    // ignored.
    bad("invalid_utf8_in_ignored_string", "{\"type\":\"ping\",\"x\":\"\xff\"}");
    bad("unclosed", R"({"type":"ping")");
    // The object around them counts as a level too: 1001 levels here, under the limit of 1024
    // named in RefusalsSayWhy.
    ok("deep_ignored_member", R"({"type":"ping","x":)" + nested(1000) + "}", is_ping);
    bad("too_deep_ignored_member", R"({"type":"ping","x":)" + nested(5000) + "}");

    // "symbols".
    ok("empty_symbols_before_type", R"({"symbols":[],"type":"snapshot"})", empty_snapshot);
    // "symbols" may be missing from a ping, but not from a message that carries a list.
    bad("list_without_symbols", R"({"type":"update"})");
    bad("symbols_twice", R"({"type":"update","symbols":[],"symbols":[]})");
    bad("symbols_twice_before_type", R"({"symbols":[],"symbols":[],"type":"update"})");
    bad("symbols_not_an_array", R"({"type":"snapshot","symbols":{}})");
    bad("symbols_not_an_array_before_type", R"({"symbols":3,"type":"snapshot"})");
    bad("row_not_an_object", R"({"type":"snapshot","symbols":[1]})");
    // The fifteen values stand in the order of the fields in full_row and each suits its field, so
    // the array form is the only reason to refuse the row.
    bad("array_form_row_before_type",
        R"({"symbols":[["A",null,1,null,1,null,null,null,1,1,1,null,null,1,1]],"type":"update"})");
    // The first row is good and the second lacks "last". A message is taken whole or not at all;
    // good rows are not kept on their own.
    bad("one_bad_row_fails_all", message("snapshot", {row, sym_row({{"last", ""}})}));

    // A whole row.
    ok("full_row",
       message("update", {R"({"sym":"AB","name":"Caf\u00e9 \"Q\" \\ Co","last":12.5,"chg":-3.25,"vol":1000,)"
                          R"("rvol":1.5,"float":2e6,"gap":4,"hod":13,"hodc":7,"dvol":12500.0,"mcap":1e9,)"
                          R"("sector":"Tech\/Soft","tc":42,"vpm":-5})"}),
       [](const WsMessage& m) {
           // Stops here on the wrong kind of message, before the fields are read.
           ASSERT_TRUE(std::holds_alternative<Update>(m));
           const SymbolRow& r = only_row(m);
           EXPECT_EQ(r.sym, "AB");
           EXPECT_EQ(r.name, "Caf\xc3\xa9 \"Q\" \\ Co");
           EXPECT_EQ(r.last, 12.5);
           EXPECT_EQ(r.chg, -3.25);
           EXPECT_EQ(r.vol, 1000);
           EXPECT_EQ(r.rvol, 1.5);
           EXPECT_EQ(r.float_shares, 2e6);
           EXPECT_EQ(r.gap, 4.0);
           EXPECT_EQ(r.hod, 13.0);
           EXPECT_EQ(r.hodc, 7u);
           EXPECT_EQ(r.dvol, 12500.0);
           EXPECT_EQ(r.mcap, 1e9);
           EXPECT_EQ(r.sector, "Tech/Soft");
           EXPECT_EQ(r.tc, 42);
           EXPECT_EQ(r.vpm, -5);
       });
    ok("minimal_row", message("snapshot", {row}), [](const WsMessage& m) {
        const SymbolRow& r = only_row(m);
        EXPECT_EQ(r.sym, "AAA");
        // These seven fields are optional and must come out empty, not as zero or an empty text.
        EXPECT_FALSE(r.name || r.chg || r.rvol || r.float_shares || r.gap || r.mcap || r.sector);
    });
    // "B" stands before "A" so that sorting the rows by symbol would fail the check.
    ok("rows_keep_list_order", message("snapshot", {sym_row({{"sym", R"("B")"}}), sym_row({{"sym", R"("A")"}})}),
       [](const WsMessage& m) {
           const auto& rows = symbols_of(m);
           ASSERT_EQ(rows.size(), 2u);
           EXPECT_EQ(rows[0].sym, "B");
           EXPECT_EQ(rows[1].sym, "A");
       });
    ok("optional_null_is_absent",
       message("snapshot", {sym_row({{"chg", "null"}, {"name", "null"}, {"sector", "null"}, {"gap", "null"}})}),
       [](const WsMessage& m) {
           const SymbolRow& r = only_row(m);
           EXPECT_FALSE(r.chg || r.name || r.sector || r.gap);
       });
    // The eight required fields, each left out in turn from a good row. With the seven optional
    // ones they make up the fifteen of a full row.
    for (const char* field : {"sym", "last", "vol", "hod", "hodc", "dvol", "tc", "vpm"}) {
        bad(std::string("missing_") + field, message("snapshot", {sym_row({{field, ""}})}));
    }
    bad("required_null", message("snapshot", {sym_row({{"last", "null"}})}));
    // The row already has "last", so the added member is a second one.
    bad("field_twice", message("snapshot", {sym_row({}, R"("last":2)")}));
    // A null still counts as giving the field, so the repeat is refused even though null alone
    // would mean absent.
    bad("optional_field_twice", message("snapshot", {sym_row({{"chg", "1"}}, R"("chg":null)")}));
    // The rule against repeats covers a row's own fields only. "prev" belongs to after-hours rows
    // and is an ignored extra here.
    ok("extra_members_twice_and_nested", message("snapshot", {sym_row({}, R"("x":{"a":[1]},"x":"y","prev":"z")")}),
       [](const WsMessage& m) { EXPECT_EQ(only_row(m).sym, "AAA"); });
    ok("escaped_field_name", message("snapshot", {sym_row({{"last", ""}}, R"("l\u0061st":2.5)")}), last_is(2.5));
    bad("escaped_field_name_twice", message("snapshot", {sym_row({}, R"("l\u0061st":2.5)")}));

    // Kinds of value.
    ok("number_with_exponent", message("snapshot", {sym_row({{"last", "1E2"}})}), last_is(100.0));
    ok("integer_in_number_field", message("snapshot", {sym_row({{"last", "5"}})}), last_is(5.0));
    // Too long for any 64-bit integer, yet valid here: the field takes a double, so the nearest
    // one is expected.
    ok("integer_beyond_64_bits_in_number_field",
       message("snapshot", {sym_row({{"last", "123456789012345678901234"}})}), last_is(1.2345678901234568e23));
    // Twenty digits are more than a double keeps, so a reader that rounds in several steps can end
    // one bit off.
    ok("correctly_rounded", message("snapshot", {sym_row({{"last", "76.719194496731303537"}})}),
       last_is(from_chars_value("76.719194496731303537")));
    // Without a fraction or exponent, "-0" is read as the whole number 0 and loses its sign.
    // "-0.0" in the next case keeps it.
    ok("minus_zero_whole_number", message("snapshot", {sym_row({{"last", "-0"}})}), last_is(0.0));
    ok("minus_zero_with_fraction", message("snapshot", {sym_row({{"last", "-0.0"}})}), last_is(-0.0));
    // Too small even for a subnormal, the value rounds to zero but keeps its minus. The next case,
    // 5e-324, is the smallest double above zero.
    ok("underflow_is_zero", message("snapshot", {sym_row({{"last", "-1e-400"}})}), last_is(-0.0));
    ok("subnormal", message("snapshot", {sym_row({{"last", "5e-324"}})}), last_is(5e-324));
    bad("overflow_to_infinity", message("snapshot", {sym_row({{"last", "1e400"}})}));
    // The exponent, in absolute value, and the digits before it add up to at most 2147483647, in
    // every number wherever it stands; how much text follows the number makes no difference.
    bad("exponent_beyond_int", message("snapshot", {sym_row({{"last", "1e-2147483648"}})}));
    // The value would be zero whatever the exponent, and the member is ignored, yet the rule still
    // refuses it.
    bad("exponent_beyond_int_in_ignored_member", R"({"type":"ping","x":0e99999999999})");
    // One digit and 2147483646 add up to exactly 2147483647.
    ok("exponent_and_digit_at_the_limit", R"({"type":"ping","x":[1e2147483646,-1e-2147483646,0E+2147483646]})", is_ping);
    // Digits on both sides of the point count, a leading zero included: 10 and 0.5 have two each,
    // and 2 + 2147483645 is again the limit.
    ok("exponent_and_digits_at_the_limit", R"({"type":"ping","x":[10e-2147483645,0.5e-2147483645]})", is_ping);
    bad("exponent_and_digit_past_the_limit", R"({"type":"ping","x":1e2147483647})");
    bad("negative_exponent_and_digit_past_the_limit", R"({"type":"ping","x":-1e-2147483647})");
    // Three digits, 0, 5 and 5, plus 2147483645 make 2147483648, one too many.
    bad("exponent_and_digits_past_the_limit", R"({"type":"ping","x":0.55e-2147483645})");
    // This exponent leaves room for 14 digits and the number has more. The next case puts the same
    // number ahead of a longer text.
    bad("exponent_and_many_digits_at_the_end", R"({"type":"ping","x":9.99999999999999999e-2147483633})");
    bad("exponent_and_many_digits_before_more_text",
        R"({"x":9.99999999999999999e-2147483633,"type":"ping","y":"more than thirty-three bytes follow"})");
    // Inside a string the characters are no number, so the exponent rule does not apply.
    ok("long_exponent_in_a_text", R"({"type":"ping","x":"1e99999999999","y":0.0})", is_ping);
    // Leading zeros add nothing to the exponent: 25e-1 is 2.5.
    ok("exponent_with_leading_zeros", message("snapshot", {sym_row({{"last", "25e-0000000000001"}})}), last_is(2.5));
    bad("quoted_number", message("snapshot", {sym_row({{"last", R"("1.5")"}})}));
    bad("bool_number", message("snapshot", {sym_row({{"chg", "true"}})}));
    bad("array_number", message("snapshot", {sym_row({{"gap", "[1]"}})}));
    bad("number_as_text", message("snapshot", {sym_row({{"sym", "5"}})}));
    bad("object_as_text", message("snapshot", {sym_row({{"name", "{}"}})}));
    // Both ends of the signed 64-bit range must arrive exactly; passing through a double would
    // round 9223372036854775807 up to 2^63.
    ok("vol_int64_limits",
       message("snapshot", {sym_row({{"vol", "9223372036854775807"}, {"tc", "-9223372036854775808"}, {"vpm", "-0"}})}),
       [](const WsMessage& m) {
           const SymbolRow& r = only_row(m);
           EXPECT_EQ(r.vol, INT64_MAX);
           EXPECT_EQ(r.tc, INT64_MIN);
           EXPECT_EQ(r.vpm, 0);
       });
    // Integer fields go by the spelling: 1.0 and 1e2 are whole in value but are refused for their
    // fraction or exponent.
    bad("vol_with_zero_fraction", message("snapshot", {sym_row({{"vol", "1.0"}})}));
    bad("vol_with_exponent", message("snapshot", {sym_row({{"vol", "1e2"}})}));
    bad("vol_quoted", message("snapshot", {sym_row({{"vol", R"("1")"}})}));
    bad("vol_above_int64", message("snapshot", {sym_row({{"vol", "9223372036854775808"}})}));
    bad("tc_below_int64", message("snapshot", {sym_row({{"tc", "-9223372036854775809"}})}));
    // This is 2^64, which fits no 64-bit integer, signed or unsigned.
    bad("vpm_beyond_uint64", message("snapshot", {sym_row({{"vpm", "18446744073709551616"}})}));
    // "hodc" is unsigned with 32 bits: 2^32 - 1 is the last value taken, and 2^32 below is refused
    // instead of wrapping to 0.
    ok("hodc_uint32_max", message("snapshot", {sym_row({{"hodc", "4294967295"}})}),
       [](const WsMessage& m) { EXPECT_EQ(only_row(m).hodc, 4294967295u); });
    bad("hodc_negative", message("snapshot", {sym_row({{"hodc", "-1"}})}));
    bad("hodc_above_uint32", message("snapshot", {sym_row({{"hodc", "4294967296"}})}));
    bad("hodc_fraction", message("snapshot", {sym_row({{"hodc", "1.5"}})}));

    // After-hours rows.
    ok("ah_row", message("afterhours", {ah_row({{"name", R"("N\u00fc")"}}, R"("hodc":"ignored","gap":1e999)")}),
       [](const WsMessage& m) {
           // The row also carries a "hodc" of the wrong kind and a "gap" beyond a double. Neither
           // is a field of an after-hours row, so neither is judged.
           ASSERT_TRUE(std::holds_alternative<AfterHoursGainers>(m));
           const auto& rows = std::get<AfterHoursGainers>(m).symbols;
           ASSERT_EQ(rows.size(), 1u);
           EXPECT_EQ(rows[0], (AhRow{"AHX", "N\xc3\xbc", 2.5, 2.0, 25.0, 300, 750.0}));
       });
    // "chg" may be missing or null in a symbol row, but an after-hours row must have it.
    bad("ah_without_chg", message("afterhours", {ah_row({{"chg", ""}})}));
    bad("ah_without_prev", message("afterhours", {ah_row({{"prev", ""}})}));
    bad("ah_chg_null", message("afterhours", {ah_row({{"chg", "null"}})}));
    // The default symbol row has no "chg", which this kind of row requires.
    bad("symbol_row_without_hodc_in_afterhours", message("afterhours", {row}));

    // Rows before "type" are judged by the kind that "type" names.
    ok("ah_rows_before_type",
       R"({"symbols":[)" + ah_row({}, R"("hodc":-1,"hod":"x","hod":1,"vpm":1.5)") + R"(],"type":"afterhours"})",
       [](const WsMessage& m) { EXPECT_EQ(std::get<AfterHoursGainers>(m).symbols.at(0).sym, "AHX"); });
    // The same kind of row is fine under "afterhours" but has no "hod", which a snapshot requires.
    bad("ah_rows_before_snapshot_type", R"({"symbols":[)" + ah_row({}) + R"(],"type":"snapshot"})");
    bad("field_twice_before_type", R"({"symbols":[)" + sym_row({}, R"("sym":"B")") + R"(],"type":"update"})");
    bad("bad_kind_before_type", R"({"symbols":[)" + sym_row({{"hodc", "-1"}}) + R"(],"type":"update"})");
    bad("bad_ah_kind_before_type", R"({"symbols":[)" + ah_row({{"vol", "1.5"}}) + R"(],"type":"afterhours"})");
    // "prev" must not be judged as the after-hours field of that name once the type turns out to
    // be "update".
    ok("symbol_rows_before_type", R"({"symbols":[)" + sym_row({{"prev", "[]"}}) + R"(],"type":"update"})",
       [](const WsMessage& m) { EXPECT_EQ(std::get<Update>(m).symbols.at(0).sym, "AAA"); });
    return c;
}

class DecodeTable : public testing::TestWithParam<DecodeCase> {};

// Runs once for each entry of the table.
TEST_P(DecodeTable, AcceptsOrRefuses) {
    const DecodeCase& c = GetParam();
    const util::Result<WsMessage> result = decode_message(c.text);
    // An ASSERT, so that a wrongly refused text ends the test before the result is dereferenced.
    // The text is cut to 400 characters because some cases run to thousands.
    ASSERT_EQ(result.ok(), c.accepted) << (result.ok() ? "accepted" : result.error().description) << "\n"
                                       << c.text.substr(0, 400);
    if (result.ok() && c.check) c.check(*result);
}

// Each test is named after its case, so a failure points to the entry in the table.
INSTANTIATE_TEST_SUITE_P(Texts, DecodeTable, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<DecodeCase>& param_info) { return param_info.param.name; });

// What a refusal says, as scanner-probe shows it: the rule broken, and where in the rows.
TEST(Decode, RefusalsSayWhy) {
    const std::string row = sym_row({});
    struct Case {
        std::string text;
        const char* description;
    };
    // The descriptions leave out the prefix "feed message: ", which the loop adds. Rows are
    // numbered from 1, and the number is that of the first row at fault.
    const Case cases[] = {
        {"", "not valid JSON"},
        {R"({"type":"ping","x":[1,]})", "not valid JSON"},
        // Boost.JSON 1.83 calls this an illegal trailing surrogate, 1.92 an illegal leading one.
        {R"({"type":"ping","x":"\udc00"})", "not valid JSON"},
        {R"({"type":"ping","x":"\ud800\u0041"})", "not valid JSON"},
        {"\xEF\xBB\xBF" R"({"type":"ping"})", "starts with a byte order mark"},
        {R"({"type":"ping","x":)" + nested(5000) + "}", "nested more than 1024 levels deep"},
        {R"({"type":"ping","x":1e-2147483647})", "a number's exponent is out of range"},
        {R"({"type":"ping","x":1e-2147483648})", "a number's exponent is out of range"},
        {R"({"type":"ping"} {})", "text after the JSON value"},
        {R"(["ping"])", "message is not an object"},
        {R"({})", "no \"type\""},
        {R"({"type":"ping","type":"ping"})", "\"type\" given twice"},
        {R"({"type":1})", "\"type\" is not a string"},
        {R"({"type":"pong"})", "unknown \"type\""},
        {R"({"type":"update"})", "no \"symbols\""},
        {R"({"type":"update","symbols":[],"symbols":[]})", "\"symbols\" given twice"},
        {R"({"type":"update","symbols":{}})", "\"symbols\" is not an array"},
        {message("update", {row, "[]"}), "row 2 is not an object"},
        {message("update", {row, row, sym_row({}, R"("last":2)")}), "row 3 gives \"last\" twice"},
        {message("update", {sym_row({{"hodc", ""}})}), "row 1 has no value for \"hodc\""},
        {message("update", {sym_row({{"last", "null"}})}), "row 1 has no value for \"last\""},
        {message("afterhours", {ah_row({}), ah_row({{"chg", ""}})}), "row 2 has no value for \"chg\""},
        {message("update", {sym_row({{"sym", "5"}})}), "row 1: \"sym\" takes a string"},
        {message("update", {sym_row({{"chg", R"("1.5")"}})}), "row 1: \"chg\" takes a number"},
        {message("update", {sym_row({{"vol", "1.0"}})}),
         "row 1: \"vol\" takes a whole number from -9223372036854775808 to 9223372036854775807"},
        {message("update", {sym_row({{"hodc", "-1"}})}), "row 1: \"hodc\" takes a whole number from 0 to 4294967295"},
        {message("update", {sym_row({{"last", "1e400"}})}), "row 1: \"last\" is too large for a 64-bit float"},
        {R"({"symbols":[)" + row + "," + ah_row({}) + R"(],"type":"update"})", "row 2 has no value for \"hod\""},
    };
    for (const Case& c : cases) {
        const util::Result<WsMessage> result = decode_message(c.text);
        // Stops before error() is read from a result that holds a message.
        ASSERT_FALSE(result.ok()) << c.text.substr(0, 200);
        // The whole description is compared, so rewording a refusal means changing this table as
        // well.
        EXPECT_EQ(result.error().description, std::string("feed message: ") + c.description) << c.text.substr(0, 200);
    }
}

TEST(Decode, StringsWithManyEscapesArriveWhole) {
    // Long escaped texts reach the decoder in pieces; keys too.
    std::string name_json, name;
    // Each round adds eight characters of JSON that decode to three bytes: 24000 characters become
    // 9000 bytes.
    for (int i = 0; i < 3000; ++i) {
        name_json += "\\u00e9\\n";
        name += "\xc3\xa9\n";
    }
    // The key is 2000 letters and an escaped "k". It names no field, so it must be read through
    // and ignored without harm to the row.
    std::string key_json(2000, 'k');
    key_json += "\\u006b";
    const std::string text =
        message("snapshot", {sym_row({{"name", '"' + name_json + '"'}}, '"' + key_json + "\":1")});
    const auto result = decode_message(text);
    ASSERT_TRUE(result.ok()) << result.error().description;
    EXPECT_EQ(std::get<Snapshot>(*result).symbols.at(0).name, name);
}

TEST(Decode, HugeTextDecodesOrFailsCleanly) {
    // 64 MiB: a valid snapshot of many rows, and the same text cut short.
    std::string text = R"({"type":"snapshot","symbols":[)";
    const std::string row = sym_row({{"name", R"("Some Company Name Inc.")"}});
    // Counts the rows put in, to be compared with the rows that come out.
    std::size_t rows = 0;
    while (text.size() < (std::size_t{64} << 20)) {
        // The count goes up on each round, but the comma is skipped on the first, when it was
        // still 0.
        if (rows++ > 0) text += ',';
        text += row;
    }
    text += "]}";
    const auto whole = decode_message(text);
    ASSERT_TRUE(whole.ok()) << whole.error().description;
    EXPECT_EQ(std::get<Snapshot>(*whole).symbols.size(), rows);

    // Only the last brace goes, so the fault shows after every row has been read. The result must
    // then be a refusal, not the rows read so far.
    text.resize(text.size() - 1);
    EXPECT_FALSE(decode_message(text).ok());
}

}  // namespace
}  // namespace model
