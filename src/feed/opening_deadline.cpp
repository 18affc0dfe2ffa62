/*
 * Times the steps of opening a connection with one timer. start() arms it for the earlier of the
 * opening and step limits, finish() disarms it, and the timer's handler runs give_up if the step
 * is still armed. The handler holds Shared rather than the object, so it may run after the object
 * is gone.
 */
#include "feed/opening_deadline.h"

#include <algorithm>

#include "util/duration_text.h"

namespace feed {

using Clock = std::chrono::steady_clock;

// Shared with the timer's handler, which may run after the deadline is gone.
struct OpeningDeadline::Shared {
    std::function<void()> give_up;
    std::uint64_t generation = 0;  // of the step that is armed; a late handler of another is ignored
    bool armed = false;
    bool ran_out = false;
};

std::string no_answer_within(std::chrono::milliseconds limit) { return "no answer within " + util::duration_text(limit); }

OpeningDeadline::OpeningDeadline(const boost::asio::any_io_executor& executor, const FeedOptions& options)
    : shared_(std::make_shared<Shared>()),
      timer_(executor),
      opening_limit_(options.opening_limit),
      step_limit_(options.step_limit) {}

OpeningDeadline::~OpeningDeadline() { finish(); }

void OpeningDeadline::start(std::function<void()> give_up) {
    finish();
    shared_->ran_out = false;
    const auto now = Clock::now();
    step_end_.reset();
    if (opening_limit_.count() > 0) {
        // Set by the first step only, so later steps get what is left: with a limit of 30 s, a
        // second step started at 12 s has 18 s.
        if (!opening_end_) opening_end_ = now + opening_limit_;
        step_end_ = opening_end_;
        ending_limit_ = opening_limit_;
    }
    if (step_limit_.count() > 0 && (!step_end_ || now + step_limit_ < *step_end_)) {
        step_end_ = now + step_limit_;
        ending_limit_ = step_limit_;
    }
    // Without limits nothing is armed and give_up is dropped.
    if (!step_end_) return;
    shared_->give_up = std::move(give_up);
    shared_->armed = true;
    const std::uint64_t generation = ++shared_->generation;
    timer_.expires_at(*step_end_);
    timer_.async_wait([shared = shared_, generation](const boost::system::error_code& error) {
        // cancel() cannot recall a handler already queued with success, so armed and generation
        // are checked as well.
        if (error || !shared->armed || shared->generation != generation) return;
        shared->armed = false;
        shared->ran_out = true;
        // Moved out first, so that the callback may itself start or finish a step.
        auto close_transport = std::move(shared->give_up);
        if (close_transport) close_transport();
    });
}

void OpeningDeadline::finish() {
    // ran_out is left as it is, so a caller may still ask for it after finishing.
    if (!shared_->armed) return;
    shared_->armed = false;
    shared_->give_up = nullptr;
    timer_.cancel();
}

bool OpeningDeadline::ran_out() const { return shared_->ran_out; }

std::string OpeningDeadline::description() const { return no_answer_within(ending_limit_); }

std::optional<std::chrono::milliseconds> OpeningDeadline::remaining() const {
    if (!step_end_) return std::nullopt;
    // Rounded up: a limit of 1 s read just after its start is still "1 s", not "999 ms".
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*step_end_ - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace feed
