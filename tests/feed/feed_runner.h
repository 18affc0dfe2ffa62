#pragma once
// Runs the WebSocket feed task on a runtime of its own, as the program does: the same reconnect
// cycle and attempt, with the attempts counted.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>


#include "feed/feed_cycle.h"
#include "feed/feed_options.h"
#include "feed/runtime.h"
#include "model/scanner_state.h"

namespace feed_test {

class FeedRunner {
public:
    // Starts run_ws_feed(url) on a strand of a fresh runtime.
    FeedRunner(std::string url, feed::FeedOptions options);
    // Stops the runtime wherever the task is, then joins the threads.
    ~FeedRunner();
    FeedRunner(const FeedRunner&) = delete;
    FeedRunner& operator=(const FeedRunner&) = delete;

    model::SharedState& shared() { return *state_; }
    // Attempts ended so far, and how the last one ended.
    std::size_t attempts() const { return attempts_.load(); }
    feed::AttemptEnd last_end();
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
    std::atomic<bool> finished_{false};
    std::atomic<std::size_t> attempts_{0};
    std::mutex end_mutex_;
    feed::AttemptEnd last_end_;
    feed::Runtime runtime_;
};

// Short delays keep the tests fast.
feed::FeedOptions test_options(std::string roots_pem = {}, std::chrono::milliseconds delay = std::chrono::milliseconds(50));

}  // namespace feed_test
