// Applying feed messages to the shared state.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "model/scanner_state.h"
#include "model/views.h"
#include "row_text.h"

namespace model {
namespace {

using test::ah_row;
using test::message;
using test::sym_row;

std::string row_of(const std::string& sym, const std::string& last, const test::Changes& more = {}) {
    test::Changes changes = {{"sym", '"' + sym + '"'}, {"last", last}};
    changes.insert(changes.end(), more.begin(), more.end());
    return sym_row(changes);
}

class ApplyMessage : public testing::Test {
protected:
    StateHandle shared = make_state(25);
    ScannerState& state = shared->state;

    void apply(const std::string& text) { apply_message(*shared, text); }
    double last_of(const std::string& sym) const { return state.rows.at(sym).last; }
};

TEST_F(ApplyMessage, SnapshotThenUpdate) {
    apply(message("snapshot", {row_of("X", "1"), row_of("Y", "2", {{"chg", "4.5"}, {"name", "\"Why\""}})}));
    ASSERT_EQ(state.rows.size(), 2u);
    for (const SymbolRow& row : state.rows) EXPECT_EQ(state.rows.find(row.sym), &row);

    // The update replaces Y whole (no chg, no name afterwards), adds Z, keeps X.
    apply(message("update", {row_of("Y", "3"), row_of("Z", "4")}));
    ASSERT_EQ(state.rows.size(), 3u);
    EXPECT_EQ(last_of("X"), 1.0);
    EXPECT_EQ(last_of("Y"), 3.0);
    EXPECT_FALSE(state.rows.at("Y").chg);
    EXPECT_FALSE(state.rows.at("Y").name);
    EXPECT_EQ(last_of("Z"), 4.0);

    // A new snapshot drops what it does not list.
    apply(message("snapshot", {row_of("Z", "5")}));
    ASSERT_EQ(state.rows.size(), 1u);
    EXPECT_EQ(last_of("Z"), 5.0);
}

TEST_F(ApplyMessage, LaterDuplicateWins) {
    apply(message("snapshot", {row_of("X", "1"), row_of("Y", "2"), row_of("X", "3")}));
    EXPECT_EQ(state.rows.size(), 2u);
    EXPECT_EQ(last_of("X"), 3.0);
    apply(message("update", {row_of("Y", "7"), row_of("Y", "8")}));
    EXPECT_EQ(last_of("Y"), 8.0);
}

TEST_F(ApplyMessage, ListsReplaceOnlyTheirOwnPart) {
    apply(message("snapshot", {row_of("X", "1")}));
    apply(message("afterhours", {ah_row({{"sym", "\"B\""}}), ah_row({{"sym", "\"A\""}})}));
    ASSERT_EQ(state.ah_rows.size(), 2u);
    EXPECT_EQ(state.ah_rows[0].sym, "B");
    EXPECT_EQ(state.ah_rows[1].sym, "A");
    EXPECT_EQ(state.rows.size(), 1u);

    apply(message("snapshot", {}));  // empties rows, keeps the after-hours list
    EXPECT_TRUE(state.rows.empty());
    EXPECT_EQ(state.ah_rows.size(), 2u);

    apply(message("update", {row_of("X", "1")}));
    apply(message("afterhours", {}));  // empties the list, keeps rows
    EXPECT_TRUE(state.ah_rows.empty());
    EXPECT_EQ(state.rows.size(), 1u);
}

TEST_F(ApplyMessage, PingAndBadTextsChangeNothing) {
    apply(message("snapshot", {row_of("X", "1"), row_of("Y", "2")}));
    apply(message("afterhours", {ah_row({})}));
    state.search = "x";
    state.search_mode = true;
    state.tab = 3;
    state.scroll = 9;
    state.connected = true;
    const auto rows = state.rows;
    const auto ah_rows = state.ah_rows;

    const std::string bad_texts[] = {
        R"({"type":"ping","extra":1})",
        message("snapshot", {row_of("Z", "3"), sym_row({{"last", ""}})}),  // one row lacks last
        message("update", {row_of("X", "9"), row_of("Z", "\"3\"")}),
        message("afterhours", {ah_row({}), ah_row({{"chg", ""}})}),
        message("snapshot", {}) + "x",
        "not json",
    };
    for (const std::string& text : bad_texts) {
        apply(text);
        EXPECT_EQ(state.rows, rows) << text;
        EXPECT_EQ(state.ah_rows, ah_rows) << text;
    }
    EXPECT_EQ(state.search, "x");
    EXPECT_TRUE(state.search_mode);
    EXPECT_EQ(state.tab, 3u);
    EXPECT_EQ(state.scroll, 9u);
    EXPECT_TRUE(state.connected);
}

TEST_F(ApplyMessage, PingAndBadTextsTakeNoLock) {
    std::unique_lock lock(shared->mutex);
    auto done = std::async(std::launch::async, [this] {
        apply(R"({"type":"ping"})");
        apply(R"({"type":"snapshot"})");
    });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    lock.unlock();
    done.wait();
}

std::vector<std::string> numbered_rows(int n) {
    std::vector<std::string> rows;
    for (int i = 0; i < n; ++i) rows.push_back(row_of("S" + std::to_string(i), "1"));
    return rows;
}

TEST_F(ApplyMessage, SnapshotKeepsCapacityUnlessItShrinksMuch) {
    apply(message("snapshot", numbered_rows(1000)));
    const std::size_t capacity = state.rows.capacity();
    apply(message("snapshot", numbered_rows(300)));  // a few hundred rows still use the room
    EXPECT_EQ(state.rows.size(), 300u);
    EXPECT_EQ(state.rows.capacity(), capacity);
    apply(message("snapshot", {row_of("X", "1")}));  // far fewer rows: the map shrinks
    EXPECT_EQ(state.rows.size(), 1u);
    EXPECT_LT(state.rows.capacity(), capacity / 8);
    EXPECT_EQ(last_of("X"), 1.0);
}

// An update that replaces rows and adds rows beyond the capacity, and one that repeats a symbol.
TEST_F(ApplyMessage, UpdatesGrowTheMapAndReplaceWhole) {
    apply(message("snapshot", {row_of("S0", "5", {{"chg", "1.5"}})}));
    std::vector<std::string> rows = numbered_rows(500);
    rows.push_back(row_of("S7", "9"));
    apply(message("update", rows));
    ASSERT_EQ(state.rows.size(), 500u);
    EXPECT_EQ(last_of("S0"), 1.0);
    EXPECT_FALSE(state.rows.at("S0").chg);
    EXPECT_EQ(last_of("S7"), 9.0);
    for (const SymbolRow& row : state.rows) EXPECT_EQ(state.rows.find(row.sym), &row);
}

// Every frame, drawn under the lock while the feed thread applies messages and sets the
// connection flag, sees the state after whole messages only: the 300 rows of the snapshot, or
// those and the update's new row, with the row of S1 from one of the two; the view's count agrees
// with its rows; and the flag does not change while the frame is drawn. (Under ThreadSanitizer,
// as CI runs this test, a write that skipped the lock fails it even when no frame happens to see
// the change.)
TEST_F(ApplyMessage, FeedThreadAndScreenThreadShareTheState) {
    std::vector<std::string> rows;
    for (int i = 0; i < 300; ++i) rows.push_back(row_of("S" + std::to_string(i), std::to_string(i % 7)));
    const std::string snapshot = message("snapshot", rows);
    const std::string update = message("update", {row_of("S1", "9"), row_of("NEW", "2")});
    apply(snapshot);
    std::atomic<bool> feed_done = false;
    std::thread feed([&] {
        for (int i = 0; i < 200; ++i) {
            apply_message(*shared, i % 3 == 0 ? snapshot : update);
            set_connected(*shared, i % 2 == 0);
        }
        feed_done = true;
    });
    bool whole = true;
    for (int i = 0; (i < 200 || !feed_done) && whole; ++i) {
        std::lock_guard lock(shared->mutex);
        const bool connected = state.connected;
        const std::size_t size = state.rows.size();
        const double s1 = last_of("S1");
        state.tab = static_cast<std::size_t>(i) % 8;
        const std::size_t shown = visible_rows(state).size();
        whole = (size == 300 || size == 301) && state.rows.contains("NEW") == (size == 301) && (s1 == 1.0 || s1 == 9.0) &&
                shown == visible_count(state) && state.connected == connected;
        EXPECT_TRUE(whole) << "frame " << i << ": " << size << " rows, S1 at " << s1 << ", " << shown << " shown, connected "
                           << connected << " then " << state.connected;
    }
    feed.join();
    EXPECT_EQ(state.rows.size(), 301u);
    EXPECT_FALSE(state.connected);
}

// A connection that drops clears the flag and keeps the rows received before.
TEST_F(ApplyMessage, DroppedConnectionKeepsRows) {
    apply(message("snapshot", {row_of("X", "1")}));
    set_connected(*shared, true);
    EXPECT_TRUE(state.connected);
    set_connected(*shared, false);
    EXPECT_FALSE(state.connected);
    EXPECT_EQ(state.rows.size(), 1u);
    EXPECT_EQ(last_of("X"), 1.0);
}

}  // namespace
}  // namespace model
