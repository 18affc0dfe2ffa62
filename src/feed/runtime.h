#pragma once
// The asynchronous runtime the feed task runs on: an io_context and a small, fixed set of worker
// threads. The program and the tests share it.

#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace feed {

class Runtime {
public:
    // The feed task runs on a strand, one handler at a time, and applies each message where it
    // is read; the second worker waits on the sockets and timers meanwhile.
    static constexpr unsigned WORKER_THREADS = 2;

    // `on_fatal` runs on a worker thread when a handler lets an exception escape, with its
    // description; the default ends the process through std::terminate. Throws
    // std::system_error when a thread cannot be started.
    explicit Runtime(std::function<void(const std::string&)> on_fatal = {});
    // Stops the context wherever its tasks are and joins the workers; never waits for a task.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& context() { return context_; }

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
