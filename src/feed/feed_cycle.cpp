#include "feed/feed_cycle.h"

#include <exception>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace feed {

namespace asio = boost::asio;

const char* step_name(Step step) {
    switch (step) {
        case Step::Url: return "url";
        case Step::Resolve: return "resolve";
        case Step::Connect: return "connect";
        case Step::Tls: return "tls";
        case Step::Upgrade: return "upgrade";
        case Step::QuicHandshake: return "quic-handshake";
        case Step::Auth: return "auth";
        case Step::Receive: return "receive";
        case Step::Internal: return "internal";
    }
    return "internal";
}

Session state_session(model::SharedState& state) {
    return Session{
        .on_connected = [&state] { model::set_connected(state, true); },
        .on_message = [&state](std::string_view text) { model::apply_message(state, text); },
    };
}

asio::awaitable<AttemptEnd> run_guarded(const Attempt& attempt, Session& session) {
    // No co_await may stand in a handler, so the failure is kept and returned after it.
    std::optional<AttemptEnd> unexpected;
    try {
        AttemptEnd ended = co_await attempt(session);
        co_return ended;
    } catch (const std::exception& error) {
        unexpected = AttemptEnd{Step::Internal, std::string("unexpected failure: ") + error.what()};
    } catch (...) {
        unexpected = AttemptEnd{Step::Internal, "unexpected failure"};
    }
    co_return std::move(*unexpected);
}

asio::awaitable<void> run_feed_cycle(model::StateHandle state, std::chrono::milliseconds delay, Attempt attempt) {
    // Cancelled operations report an error code instead of throwing.
    co_await asio::this_coro::throw_if_cancelled(false);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    Session session = state_session(*state);
    // False before the first attempt; every attempt's ending sets it false for the next one.
    model::set_connected(*state, false);
    for (;;) {
        // Every failure leads to the same recovery; how the attempt ended is not shown anywhere.
        (void)co_await run_guarded(attempt, session);
        model::set_connected(*state, false);
        timer.expires_after(delay);
        (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

}  // namespace feed
