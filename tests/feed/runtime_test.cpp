// The feed's executor: work that a handler posts stays on that handler's thread.

#include <chrono>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "feed/runtime.h"

namespace {

namespace asio = boost::asio;
namespace execution = asio::execution;

// Resumes itself `posts` times through a plain post on its own executor, as Beast hands over a
// read it completed from its buffer, and counts the resumptions on another thread than the one
// before. A function, not a lambda: a coroutine must not outlive the object it captures into.
asio::awaitable<std::size_t> count_thread_changes(std::size_t posts) {
    std::size_t moved = 0;
    std::thread::id last = std::this_thread::get_id();
    for (std::size_t i = 0; i < posts; ++i) {
        co_await asio::post(asio::use_awaitable);
        if (std::this_thread::get_id() != last) ++moved;
        last = std::this_thread::get_id();
    }
    co_return moved;
}

template <class Executor>
std::size_t thread_changes(const Executor& executor, std::size_t posts) {
    std::promise<std::size_t> changes;
    asio::co_spawn(executor, count_thread_changes(posts),
                   [&changes](std::exception_ptr, std::size_t moved) { changes.set_value(moved); });
    auto future = changes.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return future.get();
}

TEST(FeedExecutor, PostedWorkStaysOnThePostingThread) {
    feed::Runtime runtime;
    constexpr std::size_t POSTS = 2000;
    // The other worker waits on the sockets meanwhile and may rarely pick one up. (On a plain
    // strand about one post in fifteen moved here, when the posting thread lost the race.)
    EXPECT_LT(thread_changes(runtime.feed_executor(), POSTS), POSTS / 100);
}

// What the scheduler reads: a post's "fork" leaves the continuation, and the rest still applies.
TEST(FeedExecutor, KeepsContinuationAndTheOtherProperties) {
    feed::Runtime runtime;
    const feed::FeedExecutor executor = runtime.feed_executor();
    const auto forked = asio::prefer(executor, execution::relationship.fork);
    EXPECT_EQ(asio::query(forked, execution::relationship), execution::relationship.continuation);
    const auto never = asio::require(forked, execution::blocking.never);
    EXPECT_EQ(asio::query(never, execution::blocking), execution::blocking.never);
    EXPECT_EQ(asio::query(never, execution::relationship), execution::relationship.continuation);
    EXPECT_EQ(&asio::query(never, execution::context), &runtime.context());
}

}  // namespace
