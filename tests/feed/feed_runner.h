#pragma once
// Runs the WebSocket feed task on its own multi-threaded runtime, as the program does.

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "feed/feed_options.h"
#include "model/scanner_state.h"

namespace feed_test {

class FeedRunner {
public:
    // Starts run_ws_feed(url) on a strand of a fresh io_context run by `threads` threads.
    FeedRunner(std::string url, feed::FeedOptions options, unsigned threads = 2);
    // Stops the runtime wherever the task is, then joins the threads.
    ~FeedRunner();
    FeedRunner(const FeedRunner&) = delete;
    FeedRunner& operator=(const FeedRunner&) = delete;

    model::SharedState& shared() { return *state_; }
    // True when the task has ended (it never should while the runtime runs).
    bool finished() const { return finished_.load(); }

    bool connected();
    std::size_t row_count();
    bool has_row(const std::string& sym);
    std::size_t ah_row_count();
    // Sum of every row's volume: grows whenever an update is applied.
    long long total_volume();

private:
    model::StateHandle state_;
    boost::asio::io_context context_;
    std::vector<std::thread> threads_;
    std::atomic<bool> finished_{false};
};

// Short delays keep the tests fast.
feed::FeedOptions test_options(std::string roots_pem = {}, std::chrono::milliseconds delay = std::chrono::milliseconds(50));

}  // namespace feed_test
