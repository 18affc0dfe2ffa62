// The tab views on a small fixture whose orders have one right answer each.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/views.h"

namespace model {
namespace {

// Reduces a view to its symbols in view order, so that a test can compare the whole view with a
// literal list.
std::vector<std::string> syms(const std::vector<const SymbolRow*>& rows) {
    std::vector<std::string> out;
    for (const SymbolRow* row : rows) out.push_back(row->sym);
    return out;
}

std::vector<std::string> syms(const std::vector<const AhRow*>& rows) {
    std::vector<std::string> out;
    for (const AhRow* row : rows) out.push_back(row->sym);
    return out;
}

using Syms = std::vector<std::string>;

// The numeric parameters convert into one another silently, so their order matters: in the AAPL
// call below, 5.0 is chg, 500 is vol and -9.0 is gap.
SymbolRow row(std::string sym, std::optional<std::string> name, double last, std::optional<double> chg,
              std::int64_t vol, std::optional<double> gap, std::uint32_t hodc, std::int64_t tc, std::int64_t vpm) {
    SymbolRow r;
    r.sym = std::move(sym);
    r.name = std::move(name);
    r.last = last;
    r.chg = chg;
    r.vol = vol;
    r.gap = gap;
    r.hodc = hodc;
    r.tc = tc;
    r.vpm = vpm;
    return r;
}

// GoogleTest builds a new fixture for each test, so a test may clear the rows or change the search
// and the limit without affecting another.
class Views : public testing::Test {
protected:
    Views() {
        // ZERO and NEG would lead every view but have no positive last price.
        add(row("AAPL", "Apple Inc.", 10, 5.0, 500, -9.0, 2, 30, 7));
        add(row("AMD", "Advanced Micro", 20, -7.5, 300, 4.0, 0, 50, 9));
        add(row("aapl", std::nullopt, 5, std::nullopt, 900, std::nullopt, 5, 10, 1));
        add(row("MSFT", "Microsoft", 30, 1.2, 100, 1.0, 1, 20, 3));
        add(row("NVDA", "Nvidia", 40, -1.2, 150, -3.5, 4, 60, 11));
        add(row("FLAT", "STRASSE AG", 1, 0.0, 200, 2.0, 3, 40, 5));
        add(row("ZERO", "Zero", 0, 50, 9000, 90, 9, 900, 900));
        add(row("NEG", "Neg", -1, -50, 9000, 90, 9, 900, 900));
    }

    void add(SymbolRow r) {
        state.rows.put(std::move(r));
    }

    // Leaves state.tab set, so a visible_count(state) that follows counts the same tab. The search
    // and max_rows set before the call apply.
    Syms tab(std::size_t index) {
        state.tab = index;
        return syms(visible_rows(state));
    }

    ScannerState state{50};
};

TEST_F(Views, TabTable) {
    const std::string labels[] = {"Volume", "Gainers", "Losers", "Gaps", "Active", "HOD", "Vol/Min", "All"};
    const SortKey keys[] = {SortKey::Vol, SortKey::Chg, SortKey::Chg, SortKey::Gap,
                            SortKey::Tc,  SortKey::Hodc, SortKey::Vpm, SortKey::Sym};
    const RowFilter filters[] = {RowFilter::All, RowFilter::ChgAboveZero, RowFilter::ChgBelowZero, RowFilter::All,
                                 RowFilter::All, RowFilter::HodcNotZero,  RowFilter::All,          RowFilter::All};
    // The loop runs to TAB_SPECS.size(), so the three arrays above need one entry for each tab, in
    // tab order.
    for (std::size_t i = 0; i < TAB_SPECS.size(); ++i) {
        EXPECT_EQ(TAB_SPECS[i].label, labels[i]);
        EXPECT_EQ(TAB_SPECS[i].filter, filters[i]) << i;
        EXPECT_EQ(TAB_SPECS[i].sort_key, keys[i]);
        // Only Losers (2) and All (7) sort upward, and only Gaps (3) sorts by magnitude.
        EXPECT_EQ(TAB_SPECS[i].ascending, i == 2 || i == 7) << i;
        EXPECT_EQ(TAB_SPECS[i].by_magnitude, i == 3) << i;
    }
    EXPECT_EQ(AFTER_HOURS_TAB, 8u);
    EXPECT_EQ(AFTER_HOURS_LABEL, "AH");
}

TEST_F(Views, EachTabFiltersAndOrders) {
    // By vol: 900, 500, 300, 200, 150, 100.
    EXPECT_EQ(tab(0), (Syms{"aapl", "AAPL", "AMD", "FLAT", "NVDA", "MSFT"}));
    EXPECT_EQ(tab(1), (Syms{"AAPL", "MSFT"}));  // no chg and chg 0 are in neither
    EXPECT_EQ(tab(2), (Syms{"AMD", "NVDA"}));   // -7.5 before -1.2
    EXPECT_EQ(tab(3), (Syms{"AAPL", "AMD", "NVDA", "FLAT", "MSFT", "aapl"}));  // |gap|, absent last
    // By tc: 60, 50, 40, 30, 20, 10.
    EXPECT_EQ(tab(4), (Syms{"NVDA", "AMD", "FLAT", "AAPL", "MSFT", "aapl"}));
    EXPECT_EQ(tab(5), (Syms{"aapl", "NVDA", "FLAT", "AAPL", "MSFT"}));  // hodc 0 left out
    // By vpm: 11, 9, 7, 5, 3, 1.
    EXPECT_EQ(tab(6), (Syms{"NVDA", "AMD", "AAPL", "FLAT", "MSFT", "aapl"}));
    EXPECT_EQ(tab(7), (Syms{"AAPL", "AMD", "FLAT", "MSFT", "NVDA", "aapl"}));  // bytes: capitals first
}

TEST_F(Views, RowLimit) {
    // Six rows pass on tab 0. The limit keeps the three with the largest vol, and visible_count
    // has to report the cut number, 3 and not 6.
    state.max_rows = 3;
    EXPECT_EQ(tab(0), (Syms{"aapl", "AAPL", "AMD"}));
    EXPECT_EQ(visible_count(state), 3u);
    // A limit of 0 means no rows at all, not an unlimited view.
    state.max_rows = 0;
    EXPECT_TRUE(tab(0).empty());
    EXPECT_EQ(visible_count(state), 0u);
}

TEST_F(Views, EqualKeysKeepMapOrder) {
    state.rows.clear();
    // UP and DOWN have gaps of 3.0 and -3.0, which are equal by magnitude on tab 3, so only the
    // map decides which of them comes first.
    add(row("UP", std::nullopt, 1, std::nullopt, 0, 3.0, 0, 0, 0));
    add(row("DOWN", std::nullopt, 1, std::nullopt, 0, -3.0, 0, 0, 0));
    add(row("NONE", std::nullopt, 1, std::nullopt, 0, std::nullopt, 0, 0, 0));
    // The expected order is read from the map itself, since the order of insertion says nothing
    // about it. NONE is added by hand at the end because its absent gap counts as 0 and sorts
    // below 3.
    Syms map_order;
    for (const SymbolRow& r : state.rows) {
        if (r.sym != "NONE") map_order.push_back(r.sym);
    }
    map_order.push_back("NONE");
    EXPECT_EQ(tab(3), map_order);
}

TEST_F(Views, SearchSymbolsRawNamesUpperCased) {
    add(row("APP", std::nullopt, 3, std::nullopt, 0, std::nullopt, 0, 0, 0));
    state.search = "app";  // APP by symbol, AAPL by "Apple Inc."; not "aapl", which has no name
    EXPECT_EQ(tab(7), (Syms{"AAPL", "APP"}));
    // The query becomes AAPL before it is compared, while symbols are compared as stored, so the
    // row with the lower-case symbol is not found even by its own spelling.
    state.search = "aapl";
    EXPECT_EQ(tab(7), (Syms{"AAPL"}));
    // Both rows match by name only, through "Advanced Micro" and "Microsoft".
    state.search = "micro";
    EXPECT_EQ(tab(7), (Syms{"AMD", "MSFT"}));
    EXPECT_EQ(visible_count(state), 2u);
    state.search = "straße";  // "STRASSE AG"
    EXPECT_EQ(tab(7), (Syms{"FLAT"}));
    state.search = "zzz";
    EXPECT_TRUE(tab(0).empty());
    EXPECT_EQ(visible_count(state), 0u);
}

TEST(Search, MatchesSearch) {
    const std::optional<std::string> none;
    EXPECT_TRUE(matches_search("", "x", none));
    // The same query finds the upper-case symbol and misses the lower-case one in the next line: a
    // symbol is not upper-cased, a name is.
    EXPECT_TRUE(matches_search("PL", "AAPL", none));
    EXPECT_FALSE(matches_search("PL", "aapl", none));
    EXPECT_TRUE(matches_search("STRASSE", "X", std::string("Straße AG")));
    EXPECT_TRUE(matches_search("ÉCOLE", "X", std::string("l'école")));
    EXPECT_TRUE(matches_search("É", "X", std::string("é")));
    // Upper-casing keeps accents, so a plain e does not match a query with an accented one.
    EXPECT_FALSE(matches_search("É", "X", std::string("e")));
    EXPECT_FALSE(matches_search("ss", "X", std::string("ss")));  // the query is upper case by contract
}

TEST(Search, ToUpper) {
    EXPECT_EQ(to_upper(""), "");
    EXPECT_EQ(to_upper("Apple inc. 9"), "APPLE INC. 9");
    EXPECT_EQ(to_upper("straße"), "STRASSE");
    EXPECT_EQ(to_upper("\xef\xac\x81"), "FI");                      // the ligature fi
    EXPECT_EQ(to_upper("\xce\x90"), "\xce\x99\xcc\x88\xcc\x81");    // one character becomes three
    EXPECT_EQ(to_upper("é"), "É");
    // Each character grows from two bytes to six, so 2000 bytes of input give 6000 of output. A
    // result buffer sized by the input's length would be too small.
    std::string many, many_upper;
    for (int i = 0; i < 1000; ++i) {
        many += "\xce\x90";
        many_upper += "\xce\x99\xcc\x88\xcc\x81";
    }
    EXPECT_EQ(to_upper(many), many_upper);
    // Invalid UTF-8 does not crash; ASCII letters around it are still upper-cased.
    const std::string broken = to_upper("ab\xff\xc3 cd\xe2\x82");
    // Only the ASCII text is checked; what becomes of the invalid bytes is left open. The second
    // search includes the space, so the stray lead byte before it must not swallow it.
    EXPECT_NE(broken.find("AB"), std::string::npos);
    EXPECT_NE(broken.find(" CD"), std::string::npos);
}

TEST(AfterHours, SearchOnlyListOrderNoLimit) {
    ScannerState state(1);
    state.tab = AFTER_HOURS_TAB;
    // ZZ, AA, MM is not in alphabetical order, so a view that sorted the list by symbol would fail
    // the checks below.
    state.ah_rows = {{"ZZ", "Zeta", -1, 1, 2, 3, 4}, {"AA", std::nullopt, 0, 1, 2, 3, 4}, {"MM", "Alpha", 5, 1, 2, 3, 4}};
    // An ordinary row with a symbol that is also in the list must neither show up in this view nor
    // be counted: the count below stays 3.
    state.rows.put(row("AA", std::nullopt, 1, std::nullopt, 0, std::nullopt, 0, 0, 0));
    EXPECT_EQ(syms(visible_ah_rows(state)), (Syms{"ZZ", "AA", "MM"}));
    EXPECT_EQ(visible_count(state), 3u);
    state.search = "a";  // ZZ by "Zeta", AA by its symbol, MM by "Alpha"
    EXPECT_EQ(syms(visible_ah_rows(state)), (Syms{"ZZ", "AA", "MM"}));
    state.search = "alp";
    EXPECT_EQ(syms(visible_ah_rows(state)), (Syms{"MM"}));
    EXPECT_EQ(visible_count(state), 1u);
    state.search = "q";
    EXPECT_TRUE(visible_ah_rows(state).empty());
    EXPECT_EQ(visible_count(state), 0u);
}

}  // namespace
}  // namespace model
