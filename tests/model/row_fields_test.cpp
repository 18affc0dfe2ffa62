// The row field tables: every member of each record has one line, a member name finds its field
// and nothing else does, and `identical` sees a change in any field, to the bit.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "model/row_fields.h"
#include "model/row_reader.h"

namespace model {
namespace {

using detail::FieldTable;
using detail::NO_FIELD;

// The table's lines name the record's members, each once, in the record's order.
template <class Row, std::size_t... I>
void expect_members_in_order(std::index_sequence<I...>) {
    Row row;
    const auto fields = row_fields<Row>();
    const void* table_addresses[] = {std::visit([&](auto member) -> const void* { return &(row.*member); }, fields[I].member)...};
    const void* record_addresses[] = {&boost::pfr::get<I>(row)...};
    for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(table_addresses[i], record_addresses[i]) << fields[i].name;
}

TEST(RowFields, EveryMemberHasItsLineInOrder) {
    expect_members_in_order<SymbolRow>(std::make_index_sequence<SYMBOL_ROW_FIELDS.size()>());
    expect_members_in_order<AhRow>(std::make_index_sequence<AH_ROW_FIELDS.size()>());
}

TEST(RowFields, KindsAndRequiredFollowTheMembers) {
    EXPECT_EQ(SYMBOL_ROW_FIELDS[0].kind(), FieldKind::Text);  // sym
    EXPECT_TRUE(SYMBOL_ROW_FIELDS[0].required());
    EXPECT_FALSE(SYMBOL_ROW_FIELDS[1].required());             // name
    EXPECT_EQ(SYMBOL_ROW_FIELDS[3].kind(), FieldKind::Number);  // chg
    EXPECT_FALSE(SYMBOL_ROW_FIELDS[3].required());
    EXPECT_EQ(SYMBOL_ROW_FIELDS[4].kind(), FieldKind::Int64);   // vol
    EXPECT_EQ(SYMBOL_ROW_FIELDS[9].kind(), FieldKind::Uint32);  // hodc
    EXPECT_TRUE(AH_ROW_FIELDS[4].required());                   // chg, required in an after-hours row
}

// The field named `key` by a plain search of the table.
template <class Row>
std::size_t plain_index_of(std::string_view key) {
    const auto fields = row_fields<Row>();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == key) return i;
    }
    return NO_FIELD;
}

template <class Row>
void expect_names_found() {
    const auto fields = row_fields<Row>();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string name(fields[i].name);
        EXPECT_EQ(FieldTable<Row>::index_of(name), i) << name;
        // Near misses (some of them other fields' names): cut, lengthened, a letter changed, a NUL
        // after it, upper case.
        for (const std::string& other : {name.substr(0, name.size() - 1), name + "c", "x" + name.substr(1),
                                         name + std::string(1, '\0'), std::string(1, char(name[0] - 32)) + name.substr(1)}) {
            EXPECT_EQ(FieldTable<Row>::index_of(other), plain_index_of<Row>(other)) << name << " / " << other;
        }
    }
    for (const char* other : {"", "symbols", "type", "sector1", "floats", "12345678"}) {
        EXPECT_EQ(FieldTable<Row>::index_of(other), NO_FIELD) << other;
    }
}

TEST(RowFields, NamesFindTheirFieldsAndNothingElseDoes) {
    expect_names_found<SymbolRow>();
    expect_names_found<AhRow>();
    // A field of the other kind of row is not one of this kind's.
    EXPECT_EQ(FieldTable<SymbolRow>::index_of("prev"), NO_FIELD);
    EXPECT_EQ(FieldTable<AhRow>::index_of("hodc"), NO_FIELD);
}

// A value of the member's type other than `value`.
std::string changed(const std::string& value) { return value + "x"; }
std::optional<std::string> changed(const std::optional<std::string>& value) {
    return value ? std::nullopt : std::optional<std::string>("x");
}
double changed(double value) { return value == 0.0 ? -0.0 : -value; }  // -0.0 differs from 0.0
std::optional<double> changed(const std::optional<double>& value) { return value ? std::nullopt : std::optional(1.0); }
template <class T>
T changed(T value) {
    return value + 1;
}

template <class Row>
void expect_every_field_seen(const Row& base) {
    EXPECT_TRUE(identical(base, base));
    for (const RowField<Row>& field : row_fields<Row>()) {
        Row other = base;
        std::visit([&](auto member) { other.*member = changed(base.*member); }, field.member);
        EXPECT_FALSE(identical(base, other)) << field.name;
        EXPECT_FALSE(identical(other, base)) << field.name;
    }
}

TEST(RowFields, IdenticalSeesEveryFieldToTheBit) {
    SymbolRow row;
    row.sym = "A";
    row.chg = 0.0;
    expect_every_field_seen(row);
    row.name = "Apple";
    row.last = 1.5;
    expect_every_field_seen(row);
    expect_every_field_seen(AhRow{});

    SymbolRow nan = row;
    nan.last = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(identical(nan, nan));  // the same bits, though not equal as numbers
    SymbolRow negative_zero_gap = row;
    negative_zero_gap.gap = -0.0;
    SymbolRow zero_gap = row;
    zero_gap.gap = 0.0;
    EXPECT_FALSE(identical(negative_zero_gap, zero_gap));
}

TEST(RowFields, IdenticalMessages) {
    SymbolRow a;
    a.sym = "A";
    SymbolRow b = a;
    b.last = -0.0;
    EXPECT_TRUE(identical(WsMessage{Ping{}}, WsMessage{Ping{}}));
    EXPECT_TRUE(identical(WsMessage{Snapshot{{a, b}}}, WsMessage{Snapshot{{a, b}}}));
    EXPECT_FALSE(identical(WsMessage{Snapshot{{a, b}}}, WsMessage{Snapshot{{b, a}}}));
    EXPECT_FALSE(identical(WsMessage{Snapshot{{a}}}, WsMessage{Snapshot{{a, a}}}));
    EXPECT_FALSE(identical(WsMessage{Snapshot{{a}}}, WsMessage{Update{{a}}}));
    EXPECT_FALSE(identical(WsMessage{Snapshot{}}, WsMessage{Ping{}}));
    EXPECT_TRUE(identical(WsMessage{AfterHoursGainers{{AhRow{}}}}, WsMessage{AfterHoursGainers{{AhRow{}}}}));
}

}  // namespace
}  // namespace model
