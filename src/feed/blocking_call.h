#pragma once
// Runs a blocking call (the system resolver) on a thread of its own and resumes the awaiting
// coroutine with its result, without polling and without ever holding up the runtime's shutdown.

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace feed {

// Closed when the io_context shuts down: a result that comes later is never handed back.
class BlockingCallGate : public boost::asio::execution_context::service {
public:
    using key_type = BlockingCallGate;
    static inline boost::asio::execution_context::id id;

    struct State {
        std::mutex mutex;
        bool open = true;
    };

    explicit BlockingCallGate(boost::asio::execution_context& context)
        : service(context), state_(std::make_shared<State>()) {}

    std::shared_ptr<State> state() const { return state_; }

private:
    void shutdown() override {
        std::lock_guard lock(state_->mutex);
        state_->open = false;
    }

    std::shared_ptr<State> state_;
};

// `call` runs on a detached thread; its result, or its exception, is posted back to the awaiting
// coroutine's executor while the io_context is running or stopped but not yet shut down. After
// the shutdown the waiting coroutine is gone with its io_context: a late result is dropped, and
// the suspended coroutine it would have resumed is deliberately never destroyed, since its frame
// refers to objects of that io_context (the process is ending anyway).
// With a nonzero `limit` the coroutine stops waiting once it has passed and gets nullopt; the
// call itself cannot be stopped, and its late result is dropped.
template <class Call>
boost::asio::awaitable<std::optional<std::invoke_result_t<Call>>> run_blocking_within(Call call,
                                                                                     std::chrono::milliseconds limit) {
    using Value = std::invoke_result_t<Call>;
    using Outcome = std::optional<Value>;
    using Handler = boost::asio::any_completion_handler<void(std::exception_ptr, Outcome)>;
    // Whoever comes first, the call's thread or the time limit, takes the handler.
    struct Waiter {
        std::mutex mutex;
        std::optional<Handler> handler;
        std::optional<Handler> take() {
            std::lock_guard lock(mutex);
            std::optional<Handler> taken;
            taken.swap(handler);
            return taken;
        }
    };
    const boost::asio::any_io_executor executor = co_await boost::asio::this_coro::executor;
    auto& context = boost::asio::query(executor, boost::asio::execution::context);
    auto gate = boost::asio::use_service<BlockingCallGate>(context).state();
    auto waiter = std::make_shared<Waiter>();
    boost::asio::steady_timer timer(executor);
    auto start = [gate, executor, waiter, limit, &timer](auto handler, Call work) {
        waiter->handler.emplace(std::move(handler));
        if (limit.count() > 0) {
            timer.expires_after(limit);
            timer.async_wait([waiter, executor](const boost::system::error_code& error) {
                if (error) return;
                if (auto taken = waiter->take()) {
                    boost::asio::post(executor, [handler = std::move(*taken)]() mutable {
                        std::move(handler)(nullptr, Outcome{});
                    });
                }
            });
        }
        std::thread([gate, target = std::optional(executor), waiter, work = std::move(work)]() mutable {
            std::exception_ptr failure;
            Outcome value;
            try {
                value.emplace(work());
            } catch (...) {
                failure = std::current_exception();
            }
            // Everything that refers to the io_context is handed over or let go under the lock,
            // while the io_context is known to be alive; after its shutdown it is never touched.
            std::lock_guard lock(gate->mutex);
            auto taken = waiter->take();
            if (!gate->open) {
                if (taken) (void)new Handler(std::move(*taken));
                (void)new boost::asio::any_io_executor(std::move(*target));
                return;
            }
            if (taken) {
                boost::asio::post(*target, [handler = std::move(*taken), failure, value = std::move(value)]() mutable {
                    std::move(handler)(failure, std::move(value));
                });
            }
            target.reset();
        }).detach();
    };
    // Named, not a temporary inside the co_await: g++ 12 mishandles those.
    auto awaited = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(std::exception_ptr, Outcome)>(
        std::move(start), boost::asio::use_awaitable, std::move(call));
    Outcome outcome = co_await std::move(awaited);
    timer.cancel();
    co_return outcome;
}

}  // namespace feed
