/*
 * Races TCP connects to several addresses inside one coroutine and hands back the first socket
 * that connects, with a record for each address. The coroutine starts the tries and sleeps on a
 * timer; a connect handler stores its result in the shared Race and cancels that timer, so the
 * coroutine looks again. Handlers only record, and the loop makes the decisions. Nothing is
 * locked, so the handlers and the coroutine must run one at a time on the caller's executor.
 */
#include "feed/happy_eyeballs.h"

#include <cstdio>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "util/duration_text.h"

namespace feed {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Shared with the connect handlers, which may run after the race is over.
struct Race {
    Race(const asio::any_io_executor& executor, std::size_t count)
        : wake(executor), sockets(count), results(count), ended_at(count) {}
    asio::steady_timer wake;   // cancelled to wake the racing coroutine
    bool changed = false;      // a try ended since the coroutine last looked
    std::vector<std::unique_ptr<tcp::socket>> sockets;
    // Empty while a try is still going; a stored code without an error means it connected.
    std::vector<std::optional<boost::system::error_code>> results;
    std::vector<Clock::time_point> ended_at;
    // Indices in the order their handlers ran, which decides the winner when several ended before
    // the coroutine looked.
    std::vector<std::size_t> finish_order;
    std::size_t in_flight = 0;
};

std::string milliseconds_text(std::chrono::microseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(duration.count()) / 1000.0);
    return text;
}

}  // namespace

std::string endpoint_text(const tcp::endpoint& endpoint) {
    const std::string address = endpoint.address().to_string();
    return (endpoint.address().is_v6() ? "[" + address + "]" : address) + ":" + std::to_string(endpoint.port());
}

std::string describe_try(const AddressTry& attempt) {
    if (!attempt.started) return endpoint_text(attempt.endpoint) + ": not tried";
    return endpoint_text(attempt.endpoint) + " +" + milliseconds_text(attempt.started_at) + ": " + attempt.outcome +
           " after " + milliseconds_text(attempt.took);
}

asio::awaitable<ConnectRace> connect_happy_eyeballs(tcp::socket& socket, const std::vector<tcp::endpoint>& endpoints,
                                                    std::chrono::milliseconds attempt_delay,
                                                    std::chrono::milliseconds limit) {
    const auto executor = co_await asio::this_coro::executor;
    const std::size_t count = endpoints.size();
    auto race = std::make_shared<Race>(executor, count);
    ConnectRace outcome;
    for (const auto& endpoint : endpoints) outcome.tries.push_back(AddressTry{endpoint, false, {}, {}, {}});

    const auto began = Clock::now();
    const auto since = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration_cast<std::chrono::microseconds>(to - from);
    };
    // Without a limit the deadline is the clock's last moment, so the comparisons below need no
    // special case.
    const auto deadline = limit.count() > 0 ? began + limit : Clock::time_point::max();
    Clock::time_point newest_start = began;
    std::size_t next = 0;
    // Needs next < count. Moving newest_start restarts the delay for the address after this one.
    const auto start_next = [&] {
        const std::size_t index = next++;
        race->sockets[index] = std::make_unique<tcp::socket>(executor);
        newest_start = Clock::now();
        outcome.tries[index].started = true;
        outcome.tries[index].started_at = since(began, newest_start);
        ++race->in_flight;
        // Captures the Race and an index but nothing of the coroutine's frame: closing a socket at
        // the end makes its handler run later, with an error.
        race->sockets[index]->async_connect(endpoints[index], [race, index](const boost::system::error_code& error) {
            --race->in_flight;
            race->results[index] = error;
            race->ended_at[index] = Clock::now();
            race->finish_order.push_back(index);
            race->changed = true;
            race->wake.cancel();
        });
    };

    if (count > 0) start_next();
    for (;;) {
        race->changed = false;
        // Looked at before the deadline, so a connect that has completed is kept even if the limit
        // passed meanwhile. With finish_order {1, 0} and both connected, address 1 wins.
        for (const std::size_t index : race->finish_order) {
            if (!*race->results[index] && !outcome.winner) outcome.winner = index;
        }
        if (outcome.winner) break;
        if (race->in_flight == 0 && next == count) break;  // every address failed
        if (race->in_flight == 0) {                        // the tries so far failed: no reason to wait
            start_next();
            continue;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            outcome.ran_out = true;
            break;
        }
        // With a delay of 250 ms and silent addresses, tries start at about 0, 250 and 500 ms. If
        // the first fails at 20 ms, the second starts then and the third at about 270 ms.
        if (next < count && now >= newest_start + attempt_delay) {
            start_next();
            continue;
        }
        // Once all addresses are started and there is no limit, only a handler's cancel ends this
        // sleep. The wait's error is dropped, since the loop checks everything again either way.
        race->wake.expires_at(std::min(next < count ? newest_start + attempt_delay : Clock::time_point::max(), deadline));
        // A try that ended while this coroutine ran has already set `changed`; don't sleep on it.
        if (!race->changed) (void)co_await race->wake.async_wait(asio::as_tuple(asio::use_awaitable));
    }

    // Outcomes, and every socket but the winner's closed at once.
    const auto ended = Clock::now();
    // Addresses from next on were not started and keep their blank entries.
    for (std::size_t index = 0; index < next; ++index) {
        AddressTry& entry = outcome.tries[index];
        if (race->results[index]) {
            const auto& error = *race->results[index];
            entry.took = since(began, race->ended_at[index]) - entry.started_at;
            if (!error && outcome.winner == index) {
                entry.outcome = "connected";
            } else if (!error) {
                entry.outcome = "connected, closed: another address was first";
            } else {
                entry.outcome = error.message();
                outcome.last_error = error;
            }
        } else {
            entry.took = since(began, ended) - entry.started_at;
            entry.outcome = outcome.winner ? "closed: another address connected first" : "no answer";
        }
        if (outcome.winner != index && race->sockets[index]) {
            boost::system::error_code ignored;
            race->sockets[index]->close(ignored);
        }
    }
    // The caller's socket is replaced only on success; otherwise it stays as it was passed in.
    if (outcome.winner) socket = std::move(*race->sockets[*outcome.winner]);
    co_return outcome;
}

}  // namespace feed
