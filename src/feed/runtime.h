#pragma once
// The asynchronous runtime the feed task runs on: an io_context and a small, fixed set of worker
// threads. The program and the tests share it.

#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

namespace feed {

// An executor whose work continues the handler that queues it, as boost::asio::defer's does: the
// scheduler runs it on the queuing thread once that handler returns, instead of waking another
// worker for it. A request for "fork", which boost::asio::post makes, leaves that as it is.
template <class Inner>
class ContinuingExecutor : public Inner {
public:
    explicit ContinuingExecutor(const Inner& inner)
        : Inner(boost::asio::require(inner, boost::asio::execution::relationship.continuation)) {}

    ContinuingExecutor require(boost::asio::execution::relationship_t::fork_t) const { return *this; }
    template <class Property>
    auto require(const Property& property) const
        -> ContinuingExecutor<std::decay_t<decltype(boost::asio::require(std::declval<const Inner&>(), property))>> {
        return ContinuingExecutor<std::decay_t<decltype(boost::asio::require(inner(), property))>>(
            boost::asio::require(inner(), property));
    }

private:
    const Inner& inner() const { return *this; }
};

using FeedExecutor = boost::asio::strand<ContinuingExecutor<boost::asio::io_context::executor_type>>;

class Runtime {
public:
    // The feed task runs on a strand, one handler at a time, and applies each message where it
    // is read.
    static constexpr unsigned WORKER_THREADS = 2;
    // The hint Asio's scheduler is given: its work comes from one task on a strand, so there is
    // never a second handler to run beside the first. With it, the worker that waits on the
    // sockets runs what they complete instead of waking an idle worker to take it: under a
    // steady feed one worker does all the work. An idle worker is still woken for work queued
    // from a thread outside the runtime (a name lookup's own thread).
    static constexpr int SCHEDULER_CONCURRENCY_HINT = 1;

    // `on_fatal` runs on a worker thread when a handler lets an exception escape, with its
    // description; the default ends the process through std::terminate. Throws
    // std::system_error when a thread cannot be started.
    explicit Runtime(std::function<void(const std::string&)> on_fatal = {});
    // Stops the context wherever its tasks are and joins the workers; never waits for a task.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& context() { return context_; }

    // Where the feed task runs: a strand, one handler at a time, whose next step stays on the
    // thread that finished the last one. A message that Beast completes from its buffer is
    // posted; a plain post woke the other worker for each one and moved the task between cores.
    FeedExecutor feed_executor() {
        using Inner = boost::asio::io_context::executor_type;
        return boost::asio::make_strand(ContinuingExecutor<Inner>(context_.get_executor()));
    }

private:
    void run_worker();

    std::function<void(const std::string&)> on_fatal_;
    boost::asio::io_context context_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::thread> workers_;
};

// The description of an exception, for the fatal path.
std::string describe(const std::exception_ptr& error);

}  // namespace feed
