#include "feed/runtime.h"

#include <stdexcept>

namespace feed {

Runtime::Runtime(std::function<void(const std::string&)> on_fatal)
    : on_fatal_(std::move(on_fatal)), context_(SCHEDULER_CONCURRENCY_HINT), work_(boost::asio::make_work_guard(context_)) {
    try {
        for (unsigned i = 0; i < WORKER_THREADS; ++i) workers_.emplace_back([this] { run_worker(); });
    } catch (...) {
        work_.reset();
        context_.stop();
        for (auto& worker : workers_) worker.join();
        throw;
    }
}

Runtime::~Runtime() {
    work_.reset();
    context_.stop();
    for (auto& worker : workers_) worker.join();
}

void Runtime::run_worker() {
    // The feed task handles its own failures; whatever still escapes a handler is a fault of the
    // program and must not vanish.
    try {
        context_.run();
    } catch (...) {
        if (!on_fatal_) throw;
        on_fatal_(describe(std::current_exception()));
    }
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace feed
