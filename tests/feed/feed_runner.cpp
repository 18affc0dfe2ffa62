#include "feed_runner.h"

#include <exception>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include "feed/ws_feed.h"

namespace feed_test {

FeedRunner::FeedRunner(std::string url, feed::FeedOptions options, unsigned threads)
    : state_(model::make_state(100)) {
    boost::asio::co_spawn(boost::asio::make_strand(context_), feed::run_ws_feed(std::move(url), state_, std::move(options)),
                          [this](std::exception_ptr) { finished_ = true; });
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { context_.run(); });
}

FeedRunner::~FeedRunner() {
    context_.stop();
    for (auto& thread : threads_) thread.join();
}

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
    options.trusted_roots_pem = std::move(roots_pem);
    options.reconnect_delay = delay;
    return options;
}

}  // namespace feed_test
