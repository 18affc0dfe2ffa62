#pragma once
// Bounds on opening a connection. The opening limit covers the steps after TCP together (TLS,
// the upgrade, the QUIC handshake and the auth reply), from the first of them on; the step limit,
// when set, bounds each step on its own. When a step's time is up, its `give_up` runs: it closes
// the transport, so that whatever waits on it fails at once, and the attempt then reports
// "no answer within …" for that step.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "feed/feed_options.h"

namespace feed {

// Lives in the attempt and is used on the attempt's executor only.
class OpeningDeadline {
public:
    OpeningDeadline(const boost::asio::any_io_executor& executor, const FeedOptions& options);
    ~OpeningDeadline();
    OpeningDeadline(const OpeningDeadline&) = delete;
    OpeningDeadline& operator=(const OpeningDeadline&) = delete;

    // Starts a step (finishing the one before), under the opening limit and the step limit.
    // `give_up` runs, once, if the step is still going when its time is up.
    void start(std::function<void()> give_up);
    // The step ended by itself: nothing runs any more.
    void finish();

    // Whether the last step was ended by its time limit.
    bool ran_out() const;
    // "no answer within 30 s", naming the limit that ends the current step.
    std::string description() const;
    // What is left of the current step's time; nullopt when it has no limit.
    std::optional<std::chrono::milliseconds> remaining() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    boost::asio::steady_timer timer_;
    std::chrono::milliseconds opening_limit_;
    std::chrono::milliseconds step_limit_;
    std::optional<std::chrono::steady_clock::time_point> opening_end_;
    std::optional<std::chrono::steady_clock::time_point> step_end_;
    std::chrono::milliseconds ending_limit_{0};
};

// "no answer within 30 s"
std::string no_answer_within(std::chrono::milliseconds limit);

}  // namespace feed
