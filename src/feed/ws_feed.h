#pragma once

#include <cstddef>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "feed/attempt_observer.h"
#include "feed/feed_cycle.h"
#include "feed/feed_options.h"
#include "model/scanner_state.h"

namespace feed {

// Largest WebSocket message the client accepts; a longer one fails the connection. Beast has no
// separate limit per frame, so one frame may be as long as a whole message.
inline constexpr std::size_t MAX_WS_MESSAGE_SIZE = 64u * 1024 * 1024;

// One WebSocket attempt (ws or wss): parse the URL, resolve, connect, TLS for wss, upgrade, then
// hand every message text to the session until the connection ends. Returns how it ended.
// An observer, when given, hears each step's facts (addresses, TLS, upgrade status).
boost::asio::awaitable<AttemptEnd> run_ws_attempt(std::string url, FeedOptions options, Session& session,
                                                  const AttemptObserver* observer = nullptr);

// Keeps the state fed over WebSocket until the runtime stops; never returns.
boost::asio::awaitable<void> run_ws_feed(std::string url, model::StateHandle state, FeedOptions options);

}  // namespace feed
