/*
 * Runs the reconnect cycle on the runtime's executor while the test's thread polls the results.
 * Each attempt is wrapped so that its end is stored and counted before the cycle gets it back. The
 * scanner state is read under its own mutex and the last end under `end_mutex_`, so every getter
 * returns a copy or a plain value taken under the lock.
 */
#include "feed_runner.h"

#include <exception>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include "feed/ws_feed.h"

namespace feed_test {

FeedRunner::FeedRunner(std::string url, feed::FeedOptions options) : state_(model::make_state(100)) {
    // Copied out first, because the capture below moves `options` away.
    const auto delay = options.reconnect_delay;
    feed::Attempt counted = [this, url = std::move(url),
                             options = std::move(options)](feed::Session& session) -> boost::asio::awaitable<feed::AttemptEnd> {
        feed::AttemptEnd ended = co_await feed::run_ws_attempt(url, options, session);
        {
            // Stored before `attempts_` goes up, so a test that sees a count of 1 finds at least
            // that attempt's end in `last_end()`.
            std::lock_guard lock(end_mutex_);
            last_end_ = ended;
        }
        ++attempts_;
        co_return ended;
    };
    // The handler runs whether the cycle returned or threw; the exception is dropped and only
    // `finished_` tells.
    boost::asio::co_spawn(runtime_.feed_executor(),
                          feed::run_feed_cycle(state_, delay, std::move(counted)),
                          [this](std::exception_ptr) { finished_ = true; });
}

feed::AttemptEnd FeedRunner::last_end() {
    std::lock_guard lock(end_mutex_);
    return last_end_;
}

// The runtime, the last member, goes first: it stops the task before the state and flag go.
FeedRunner::~FeedRunner() = default;

bool FeedRunner::connected() {
    std::lock_guard lock(state_->mutex);
    return state_->state.connected;
}

std::size_t FeedRunner::row_count() {
    std::lock_guard lock(state_->mutex);
    return state_->state.rows.size();
}

bool FeedRunner::has_row(const std::string& sym) {
    std::lock_guard lock(state_->mutex);
    return state_->state.rows.contains(sym);
}

std::size_t FeedRunner::ah_row_count() {
    std::lock_guard lock(state_->mutex);
    return state_->state.ah_rows.size();
}

long long FeedRunner::total_volume() {
    std::lock_guard lock(state_->mutex);
    long long total = 0;
    for (const model::SymbolRow& row : state_->state.rows) total += row.vol;
    return total;
}

feed::FeedOptions test_options(std::string roots_pem, std::chrono::milliseconds delay) {
    feed::FeedOptions options;
    options.trusted_roots.pem = std::move(roots_pem);
    options.reconnect_delay = delay;
    return options;
}

}  // namespace feed_test
