// The fast reader against the exact reader: on every text the fast reader judges, both accept,
// or both refuse with the same description, and an accepted message is the same to the bit (the
// sign of a zero included). Texts: the fuzz corpus, messages built at random from every kind of
// member and value, and those messages with bytes changed, cut or inserted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "model/readers.h"
#include "model/row_fields.h"

namespace model {
namespace {

struct Tally {
    std::size_t judged = 0;
    std::size_t accepted = 0;
};

// Checks one text; counts whether the fast reader judged it and accepted it.
void expect_agreement(const std::string& text, Tally& tally) {
    const std::optional<util::Result<WsMessage>> fast = detail::read_fast(text);
    if (!fast) return;
    ++tally.judged;
    const util::Result<WsMessage> exact = detail::read_exact(text);
    ASSERT_EQ(fast->ok(), exact.ok()) << (exact.ok() ? fast->error().description : exact.error().description) << "\n"
                                      << text.substr(0, 2000);
    if (!exact.ok()) {
        ASSERT_EQ(fast->error().description, exact.error().description) << text.substr(0, 2000);
        return;
    }
    ++tally.accepted;
    ASSERT_TRUE(identical(**fast, *exact)) << text.substr(0, 2000);
}

// ---- random texts --------------------------------------------------------------------------

class TextMaker {
public:
    explicit TextMaker(std::uint32_t seed) : rng_(seed) {}

    // A message; a noisy one breaks rules on purpose now and then, a clean one only by chance.
    std::string message() {
        noise_ = chance(50) ? 1 : 0;
        std::vector<std::string> members;
        static const char* const TYPES[] = {"snapshot", "update", "afterhours", "ping", "Snapshot", "pong"};
        const bool ah = chance(4);
        std::string type = chance(10) ? TYPES[pick(6)] : (ah ? "afterhours" : TYPES[pick(3) == 2 ? 0 : pick(2)]);
        if (!noisy(10)) members.push_back("\"type\":" + (noisy(10) ? value(2) : quoted(type)));
        if (noisy(10)) members.push_back("\"type\":" + quoted(type));
        if (!noisy(10)) members.push_back("\"symbols\":" + (noisy(10) ? value(2) : rows(type == "afterhours")));
        if (noisy(10) || (type == "ping" && chance(20))) members.push_back("\"symbols\":" + rows(false));
        for (int i = pick(3); i > 0; --i) members.push_back(key() + ":" + value(3));
        std::shuffle(members.begin(), members.end(), rng_);
        const std::string start = noisy(3) ? "\xEF\xBB\xBF" : "";  // a byte order mark
        return start + space() + "{" + join(members) + "}" + (noisy(5) ? space() + junk() : space());
    }

    // A valid message's bytes changed, cut short or added to.
    std::string mutated(std::string text) {
        for (int edits = 1 + pick(3); edits > 0 && !text.empty(); --edits) {
            const std::size_t at = pick(text.size());
            static const std::string BYTES = "{}[]\",:-0123456789.eE+tfnul \\\x01\xc3\xa9\xff";
            switch (pick(4)) {
            case 0: text[at] = BYTES[pick(BYTES.size())]; break;
            case 1: text.erase(at, 1 + pick(4)); break;
            case 2: text.insert(at, 1, BYTES[pick(BYTES.size())]); break;
            default: text.resize(at); break;
            }
        }
        return text;
    }

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }
    bool noisy(int percent) { return noise_ != 0 && chance(percent); }

    static std::string quoted(const std::string& s) { return "\"" + s + "\""; }

    static std::string join(const std::vector<std::string>& parts) {
        std::string out;
        for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
        return out;
    }

    std::string space() {
        static const char* const SPACES[] = {"", "", "", " ", "\n", "\t\r\n "};
        return SPACES[pick(6)];
    }

    std::string junk() {
        static const std::string JUNK[] = {"x", "{}", "\"ping\"", "1", ",", std::string(1, '\0')};
        return JUNK[pick(std::size(JUNK))];
    }

    std::string key() {
        static const char* const KEYS[] = {"x", "extra", "Sym", "l\\u0061st", "s\\u0079m", "\\u0074ype", "symbols"};
        return quoted(KEYS[pick(7)]);
    }

    // Whole numbers as the integer fields take them.
    std::string integer() {
        static const char* const INTEGERS[] = {"0", "-0", "1", "-1", "42", "9223372036854775807",
                                               "-9223372036854775808", "4294967295", "1000000"};
        return chance(50) ? std::to_string(pick(100000)) : INTEGERS[pick(std::size(INTEGERS))];
    }

    // Numbers in every spelling the rules care about.
    std::string number() {
        static const char* const NUMBERS[] = {
            "0", "-0", "0.0", "-0.0", "1", "-1", "42", "1.5", "-2.25", "1e2", "1E2", "1e-2", "2.5e+3",
            "9223372036854775807", "-9223372036854775808", "9223372036854775808", "-9223372036854775809",
            "18446744073709551615", "4294967295", "4294967296", "76.719194496731303537", "1e-400", "-1e-400",
            "5e-324", "2.4703282292062328e-324", "1.7976931348623157e308", "9007199254740993", "0.1",
            "3.14159265358979323846", "31.589757958762675", "43293395.25", "1E-7",
            "100000000000000000000000000000000000000000.5",
        };
        // Beyond what a double or a 64-bit integer holds.
        static const char* const TOO_BIG[] = {"1e400", "-1e400", "18446744073709551616", "123456789012345678901234",
                                              "1e-99999999999", "0e99999999999", "-0E+2147483648", "1e0000000000005",
                                              "1e2147483646", "1e2147483647", "1e-2147483646", "0.55e-2147483645",
                                              "9.99999999999999999e-2147483633"};
        if (noisy(5)) return TOO_BIG[pick(std::size(TOO_BIG))];
        if (chance(40)) {
            // Random digits, fraction and exponent.
            std::string n = chance(30) ? "-" : "";
            n += std::to_string(pick(1000000));
            if (chance(60)) n += "." + std::to_string(pick(1000000000)) + std::to_string(pick(1000000000));
            if (chance(20)) n += (chance(50) ? "e" : "E") + std::string(chance(50) ? "-" : "") + std::to_string(pick(300));
            return n;
        }
        return NUMBERS[pick(std::size(NUMBERS))];
    }

    std::string text() {
        static const char* const TEXTS[] = {"AAPL", "", "Caf\\u00e9 \\\"Q\\\" \\\\ Co", "\xc3\xa9t\xc3\xa9", "\\ud83d\\ude00",
                                            "\\u0000", "a\\/b", "Financial Services", "x\\ty"};
        if (noisy(3)) return quoted("\\ud800");  // a lone surrogate
        return quoted(TEXTS[pick(std::size(TEXTS))]);
    }

    std::string value(int depth) {
        switch (pick(depth > 0 ? 8 : 6)) {
        case 0: case 1: return number();
        case 2: return text();
        case 3: return "null";
        case 4: return chance(50) ? "true" : "false";
        case 5: return noisy(10) ? "tru" : number();
        case 6: {
            std::vector<std::string> items;
            for (int i = pick(3); i > 0; --i) items.push_back(value(depth - 1));
            return "[" + join(items) + "]";
        }
        default: {
            std::vector<std::string> items;
            for (int i = pick(3); i > 0; --i) items.push_back(key() + ":" + value(depth - 1));
            return "{" + join(items) + "}";
        }
        }
    }

    std::string field_value(FieldKind kind) {
        if (noisy(8)) return value(1);  // any kind at all
        if (noisy(5)) return "null";
        switch (kind) {
        case FieldKind::Text: return noise_ || chance(90) ? text() : "null";
        case FieldKind::Int64:
        case FieldKind::Uint32: return noise_ ? number() : integer();
        case FieldKind::Number: break;
        }
        return number();
    }

    // A row of every field of its table, optional ones missing now and then; now and then a
    // member of no row, or one that only the other kind of row has.
    template <class Row, class OtherRow>
    std::string row() {
        std::vector<std::string> members;
        for (const RowField<Row>& field : row_fields<Row>()) {
            if (noisy(7) || (!field.required() && chance(20))) continue;  // missing
            const std::string name = quoted(std::string(field.name));
            members.push_back(name + ":" + field_value(field.kind()));
            if (noisy(2)) members.push_back(name + ":" + field_value(field.kind()));  // twice
        }
        if (chance(20)) members.push_back(key() + ":" + value(2));
        if (chance(10)) members.push_back(quoted(foreign_name<Row, OtherRow>()) + ":" + value(1));
        if (chance(30)) std::shuffle(members.begin(), members.end(), rng_);
        if (noisy(2)) return value(1);  // not an object
        return "{" + join(members) + "}";
    }

    template <class Row, class OtherRow>
    std::string foreign_name() {
        std::vector<std::string> names;
        for (const RowField<OtherRow>& field : row_fields<OtherRow>()) {
            const auto own = row_fields<Row>();
            if (std::none_of(own.begin(), own.end(), [&](const RowField<Row>& f) { return f.name == field.name; })) {
                names.emplace_back(field.name);
            }
        }
        return names[pick(names.size())];
    }

    std::string rows(bool ah) {
        std::vector<std::string> list;
        for (int i = pick(6); i > 0; --i) list.push_back(ah ? row<AhRow, SymbolRow>() : row<SymbolRow, AhRow>());
        return "[" + join(list) + "]";
    }

    std::mt19937 rng_;
    int noise_ = 0;
};

TEST(DecoderAgreement, RandomMessagesAndTheirMutations) {
    TextMaker maker(20240613);
    Tally whole, changed;
    for (int i = 0; i < 60000; ++i) {
        const std::string text = maker.message();
        expect_agreement(text, whole);
        expect_agreement(maker.mutated(text), changed);
        if (HasFatalFailure()) return;
    }
    // Not vacuous: the fast reader judges most of the texts (it leaves those simdjson refuses,
    // and those with a zero where an exponent may break the rule, to the exact reader), and
    // accepts many of them.
    EXPECT_GT(whole.judged, 20000u);
    EXPECT_GT(whole.accepted, 5000u);
    EXPECT_GT(changed.judged, 3000u);
}

TEST(DecoderAgreement, FuzzCorpus) {
    Tally tally;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SCANNER_DECODE_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        expect_agreement(text, tally);
        ++files;
    }
    EXPECT_GT(files, 0u);
    EXPECT_GT(tally.accepted, 0u);
}

// A zero keeps the sign it is written with where a double holds it: "-0.0", "-0e5" and a value
// too small for a double. "-0" is the whole number 0, as "vol":-0 is.
TEST(DecoderAgreement, SignOfZero) {
    const std::string row_start = R"({"type":"snapshot","symbols":[{"sym":"A-0","hod":1,"hodc":1,"dvol":1,"tc":1,"vpm":1,"vol":-0,"last":)";
    struct Case {
        const char* last;
        bool negative;
    };
    for (const Case& c : {Case{"-0", false}, Case{"0", false}, Case{"-0 ", false}, Case{"0\n", false}, Case{"-0.0", true},
                          Case{"0.0", false}, Case{"-0e5", true}, Case{"-0E-1", true}, Case{"-1e-400", true}}) {
        const std::string text = row_start + c.last + "}]}";
        ASSERT_TRUE(detail::read_fast(text)) << text;
        const util::Result<WsMessage> decoded = decode_message(text);
        ASSERT_TRUE(decoded.ok()) << text;
        const double got = std::get<Snapshot>(*decoded).symbols.at(0).last;
        EXPECT_EQ(got, 0.0);
        EXPECT_EQ(std::signbit(got), c.negative) << c.last;
        Tally tally;
        expect_agreement(text, tally);
    }
}

// Which reader judges: the fast one, except where simdjson's tree may hide a number whose
// exponent the rules refuse (a zero, in a text with an exponent of ten digits or more), or
// simdjson refuses the text; the exact one then judges, and where both do, they agree.
TEST(DecoderAgreement, WhichReaderJudges) {
    const std::string row = R"("sym":"A","last":1,"vol":1,"hod":1,"hodc":1,"dvol":1,"tc":1,"vpm":1)";
    struct Case {
        const char* name;
        std::string text;
        bool fast_judges;
    };
    std::string many_rows = R"({"type":"update","symbols":[)";
    for (int i = 0; i < 60; ++i) {
        const char* chg = i % 7 == 3 ? "-0.0" : (i % 11 == 5 ? "0" : "0.25");
        many_rows += (i > 0 ? "," : "") + ("{" + row + R"(,"chg":)" + chg + R"(,"gap":)" + (i == 44 ? "-0e0" : "1") + "}");
    }
    many_rows += R"(],"x":[0.0,{"y":"e1234567890"}]})";
    const Case cases[] = {
        {"long_exponent_zero_in_a_field", R"({"type":"snapshot","symbols":[{)" + row + R"(,"chg":0e99999999999}]})", false},
        {"long_negative_exponent_in_a_field", R"({"type":"snapshot","symbols":[{)" + row + R"(,"gap":1e-99999999999}]})", false},
        {"long_exponent_in_an_ignored_member", R"({"type":"snapshot","x":[1,{"y":-0.0e-2147483649}],"symbols":[]})", false},
        {"long_exponent_in_a_row_member_ignored", R"({"type":"snapshot","symbols":[{)" + row + R"(,"prev":0E+99999999999}]})", false},
        {"long_exponent_in_a_ping", R"({"symbols":[0e9999999999],"type":"ping"})", false},
        {"long_exponent_within_the_rule", R"({"type":"ping","x":1e-2147483646})", false},
        {"long_exponent_before_a_refusal", R"({"type":"snapshot","symbols":[{"sym":"A","last":0e99999999999}]})", false},
        {"zero_and_a_long_exponent_in_a_text", R"({"type":"ping","x":["0.0","1e99999999999"],"y":0.0})", false},
        {"beyond_a_double", R"({"type":"ping","x":1e400})", false},
        {"beyond_64_bits", R"({"type":"ping","x":123456789012345678901234})", false},
        {"deeper_than_the_fast_reader_goes", R"({"type":"ping","x":)" + std::string(600, '[') + std::string(600, ']') + "}", false},
        {"short_zero_exponent", R"({"type":"snapshot","symbols":[{)" + row + R"(,"chg":0e99}]})", true},
        {"long_exponent_digits_small_value", R"({"type":"snapshot","x":1e0000000005,"symbols":[{)" + row + R"(,"gap":1E-0000000003}]})", true},
        {"long_exponent_in_a_text_and_no_double_zero", R"({"type":"ping","x":["1e99999999999"],"y":0})", true},
        {"zeros_and_minus_zeros_in_many_rows", many_rows, true},
        {"byte_order_mark", "\xEF\xBB\xBF" R"({"type":"ping"})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail::read_fast(c.text).has_value(), c.fast_judges);
        Tally tally;
        expect_agreement(c.text, tally);
    }
    const util::Result<WsMessage> decoded = detail::read_exact(many_rows);
    ASSERT_TRUE(decoded.ok());
    const std::vector<SymbolRow>& rows = std::get<Update>(*decoded).symbols;
    EXPECT_TRUE(std::signbit(*rows.at(3).chg));
    EXPECT_FALSE(std::signbit(*rows.at(5).chg));
    EXPECT_TRUE(std::signbit(*rows.at(44).gap));
}

// Texts past the fast reader's limits go to the exact reader.
TEST(DecoderAgreement, LimitsLeaveTheVerdictToTheExactReader) {
    const std::string deep = R"({"type":"ping","x":)" + std::string(600, '[') + std::string(600, ']') + "}";
    EXPECT_FALSE(detail::read_fast(deep));
    EXPECT_TRUE(decode_message(deep).ok());
    std::string long_ping = R"({"type":"ping","x":")" + std::string(detail::FAST_MAX_TEXT, 'a') + "\"}";
    EXPECT_FALSE(detail::read_fast(long_ping));
    EXPECT_TRUE(decode_message(long_ping).ok());
}

}  // namespace
}  // namespace model
