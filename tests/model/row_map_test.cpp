// The row map: rows by symbol in first-come order, their scan fields in step with them, and the
// sector numbers equal exactly when the sector texts are.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "model/row_map.h"

namespace model {
namespace {

SymbolRow row(std::string sym, double last, std::optional<std::string> sector = std::nullopt,
              std::optional<double> chg = std::nullopt) {
    SymbolRow r;
    r.sym = std::move(sym);
    r.last = last;
    r.sector = std::move(sector);
    r.chg = chg;
    return r;
}

// The scan fields of every place, checked against the row at that place.
void expect_in_step(const RowMap& rows) {
    ASSERT_EQ(rows.scan().size(), rows.size());
    ASSERT_EQ(rows.order_fields().size(), rows.size());
    for (std::size_t place = 0; place < rows.size(); ++place) {
        const SymbolRow& r = rows.row(place);
        const ScanFields& f = rows.scan()[place];
        const OrderFields& more = rows.order_fields()[place];
        EXPECT_EQ(rows.find(r.sym), &r);
        EXPECT_EQ(bool(f.priced), r.last > 0.0);
        EXPECT_EQ(bool(f.has_chg), r.chg.has_value());
        EXPECT_EQ(f.chg, r.chg.value_or(0.0));
        EXPECT_EQ(more.gap, r.gap.value_or(0.0));
        EXPECT_EQ(f.vol, r.vol);
        EXPECT_EQ(more.tc, r.tc);
        EXPECT_EQ(more.vpm, r.vpm);
        EXPECT_EQ(f.hodc, r.hodc);
        EXPECT_EQ(f.dvol, r.dvol);
        if (r.sector) {
            ASSERT_LT(std::size_t{f.sector}, rows.sector_count());
            EXPECT_EQ(rows.sector_text(f.sector), *r.sector);
        } else {
            EXPECT_EQ(std::uint32_t{f.sector}, ScanFields::NO_SECTOR);
        }
    }
}

TEST(RowMap, PutKeepsFirstPlaceAndReplacesWhole) {
    RowMap rows;
    rows.put(row("B", 1.0, "Energy", 2.0));
    rows.put(row("A", 2.0));
    SymbolRow newer = row("B", 3.0);
    std::string key = "B";
    rows.put(std::move(key), newer);
    EXPECT_EQ(newer.last, 1.0);  // the replaced row comes back
    EXPECT_EQ(newer.sector, "Energy");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.row(0).sym, "B");
    EXPECT_EQ(rows.row(0).last, 3.0);
    EXPECT_FALSE(rows.row(0).sector);
    EXPECT_EQ(rows.at("A").last, 2.0);
    EXPECT_FALSE(rows.contains("C"));
    EXPECT_THROW(static_cast<void>(rows.at("C")), std::out_of_range);
    expect_in_step(rows);
}

// Sector texts that differ in a single byte, in length alone, or only past many equal bytes get
// numbers of their own; equal texts share one.
TEST(RowMap, SectorNumbersFollowTheTextsExactly) {
    const std::vector<std::string> sectors = {"Energy", "energy", "Energy ", std::string("Energy\0", 7), "",
                                              "Consumer Cyclical", "Consumer-Cyclical",
                                              std::string(40, 'x') + "a", std::string(40, 'x') + "b"};
    RowMap rows;
    for (std::size_t i = 0; i < 3 * sectors.size(); ++i) rows.put(row("S" + std::to_string(i), 1.0, sectors[i % sectors.size()]));
    expect_in_step(rows);
    EXPECT_EQ(rows.sector_count(), sectors.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = 0; j < rows.size(); ++j) {
            EXPECT_EQ(rows.scan()[i].sector == rows.scan()[j].sector, rows.row(i).sector == rows.row(j).sector);
        }
    }
}

// Rows that keep changing their sector do not make the sector table grow without bound, and the
// fields stay in step through every renumbering.
TEST(RowMap, SectorTableStaysBoundedUnderChurn) {
    std::mt19937 rng(5);
    RowMap rows;
    for (int i = 0; i < 5000; ++i) {
        const std::string sym = "S" + std::to_string(rng() % 20);
        rows.put(row(sym, 1.0 + i, "Sector " + std::to_string(i), double(i % 3) - 1.0));
        ASSERT_LE(rows.sector_count(), 2 * rows.size() + 64 + 1);
    }
    expect_in_step(rows);
}

// A list with more new sector texts than the table keeps spare: new symbols first, then the
// symbols already there. Every row still names its own sector once the table is tidied.
TEST(RowMap, PutAllWithManyNewSectorsKeepsEachRowsSector) {
    RowMap rows;
    for (int i = 0; i < 10; ++i) rows.put(row("OLD" + std::to_string(i), 1.0, "Old sector " + std::to_string(i)));
    std::vector<SymbolRow> list;
    std::vector<std::string> keys;
    for (int i = 0; i < 100; ++i) list.push_back(row("NEW" + std::to_string(i), 2.0, "New sector " + std::to_string(i)));
    for (int i = 0; i < 10; ++i) list.push_back(row("OLD" + std::to_string(i), 3.0, "Later sector " + std::to_string(i)));
    for (const SymbolRow& r : list) keys.push_back(r.sym);
    rows.put_all(keys, list);
    ASSERT_EQ(rows.size(), 110u);
    EXPECT_EQ(*rows.at("OLD3").sector, "Later sector 3");
    EXPECT_LE(rows.sector_count(), 2 * rows.size() + 64 + 1);
    expect_in_step(rows);
}

// Putting a list at once gives what putting its rows one by one gives: new symbols at the end in
// list order, a later duplicate (of a new symbol too) winning, replaced rows handed back.
TEST(RowMap, PutAllEqualsPuttingOneByOne) {
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        RowMap one_by_one, at_once;
        for (int i = 0; i < 20; ++i) {
            const SymbolRow r = row("S" + std::to_string(rng() % 30), double(i), "Sec" + std::to_string(rng() % 3));
            one_by_one.put(r);
            at_once.put(r);
        }
        std::vector<SymbolRow> list, expected_back;
        std::vector<std::string> keys;
        for (int i = 0; i < 25; ++i) {
            list.push_back(row("S" + std::to_string(rng() % 40), 100.0 + i, rng() % 2 ? std::optional<std::string>("New") : std::nullopt,
                               double(rng() % 3) - 1.0));
            keys.push_back(list.back().sym);
        }
        const std::vector<SymbolRow> sent = list;
        std::vector<SymbolRow> copies = list;
        for (std::size_t i = 0; i < copies.size(); ++i) {
            std::string key = copies[i].sym;
            one_by_one.put(std::move(key), copies[i]);
        }
        at_once.put_all(keys, list);
        ASSERT_EQ(at_once.size(), one_by_one.size());
        for (std::size_t place = 0; place < at_once.size(); ++place) {
            ASSERT_EQ(at_once.row(place), one_by_one.row(place)) << "round " << round << " place " << place;
        }
        // Whatever the order of the work, a symbol holds the last row sent for it.
        std::set<std::string> checked;
        for (auto last = sent.rbegin(); last != sent.rend(); ++last) {
            if (checked.insert(last->sym).second) {
                ASSERT_EQ(at_once.at(last->sym), *last) << last->sym;
            }
        }
        expect_in_step(at_once);
    }
}

// A long run of updates must not leave a symbol's texts in the memory of whichever update came
// last (which the allocator then could not give back): a text that fits stays where it was.
TEST(RowMap, ReplacedTextsStayWhereTheyWereWhenTheyFit) {
    struct Case {
        const char* label;
        std::string first_name, next_name;
        bool same_room;
    };
    const Case cases[] = {
        {"same length", std::string(40, 'a'), std::string(40, 'b'), true},
        {"shorter", std::string(40, 'a'), std::string(20, 'c'), true},
        {"longer", std::string(20, 'a'), std::string(80, 'd'), false},
        // Held inside the string: no heap page keeps it, and the old room is given back.
        {"short", std::string(40, 'a'), "Acme", false},
    };
    for (const Case& c : cases) {
        RowMap rows;
        SymbolRow first = row("AAPL", 1.0, std::string(30, 's'));
        first.name = c.first_name;
        rows.put(first);
        const char* room = rows.at("AAPL").name->data();
        SymbolRow next = row("AAPL", 2.0, std::string(30, 't'));
        next.name = c.next_name;
        const SymbolRow sent = next;
        std::string key = "AAPL";
        rows.put(std::move(key), next);
        EXPECT_EQ(rows.at("AAPL"), sent) << c.label;
        EXPECT_EQ(rows.at("AAPL").name->data() == room, c.same_room) << c.label;
        expect_in_step(rows);
    }
}

TEST(RowMap, ClearKeepsRoomAndEquality) {
    RowMap rows;
    for (int i = 0; i < 100; ++i) rows.put(row("S" + std::to_string(i), 1.0, "Tech"));
    const std::size_t room = rows.capacity();
    RowMap copy = rows;
    EXPECT_EQ(copy, rows);
    copy.put(row("S5", 9.0, "Tech"));
    EXPECT_FALSE(copy == rows);
    rows.clear();
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(rows.sector_count(), 0u);
    EXPECT_GE(rows.capacity(), room);
}

}  // namespace
}  // namespace model
