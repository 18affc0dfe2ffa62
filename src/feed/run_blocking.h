#pragma once
// Runs a blocking call (such as the system resolver) off the runtime's worker threads.

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace feed {

// Runs `call` on a detached thread of its own and polls for the result with a timer, so the
// awaiting executor stays free and a shutdown never waits for a stalled call: the thread touches
// nothing but the future's shared state. The poll adds at most a few milliseconds. An exception
// from `call` is rethrown to the awaiting coroutine.
template <class Call>
boost::asio::awaitable<std::invoke_result_t<Call>> run_blocking(Call call) {
    using Value = std::invoke_result_t<Call>;
    std::packaged_task<Value()> task(std::move(call));
    std::future<Value> future = task.get_future();
    std::thread(std::move(task)).detach();
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    std::chrono::milliseconds delay{1};
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        timer.expires_after(delay);
        (void)co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        delay = std::min(delay * 2, std::chrono::milliseconds(20));
    }
    co_return future.get();
}

}  // namespace feed
