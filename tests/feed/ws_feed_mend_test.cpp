// An exception inside a connection attempt ends that attempt only. The allocation failure is
// real: this executable replaces the global operator new so that large blocks can be refused.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "feed_runner.h"
#include "sim_process.h"

namespace {
// 0: allocate everything; otherwise refuse blocks of at least this many bytes.
std::atomic<std::size_t> refuse_from{0};
}  // namespace

// The replacement pairs malloc with free; g++ cannot see that the two operators belong together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    const std::size_t limit = refuse_from.load(std::memory_order_relaxed);
    if (limit != 0 && size >= limit) throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

using namespace std::chrono_literals;

TEST(WsFeedMend, FailedAllocationEndsTheAttemptNotTheTask) {
    feed_test::SimProcess sim({"--huge", "--huge-bytes", std::to_string(24u << 20), "--symbols", "20"});
    refuse_from = 16u << 20;
    feed_test::FeedRunner feed(sim.url(), feed_test::test_options({}, 50ms));

    // Every attempt gets the snapshot, then fails while growing the buffer for the big message.
    ASSERT_TRUE(sim.wait_for_events("open", 3, 30s));
    EXPECT_FALSE(feed.has_row("HUGE"));
    EXPECT_EQ(feed.row_count(), 20u);
    EXPECT_FALSE(feed.finished());

    refuse_from = 0;
    EXPECT_TRUE(feed_test::wait_until([&] { return feed.has_row("HUGE") && feed.connected(); }, 30s));
    EXPECT_FALSE(feed.finished());
}

}  // namespace
