#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "feed/feed_options.h"
#include "model/scanner_state.h"

namespace feed {

// Keeps the state fed over WebSocket (ws or wss) until the runtime stops; never returns.
// Errors are swallowed: each ends the attempt (`connected` false), then a retry after the delay.
boost::asio::awaitable<void> run_ws_feed(std::string url, model::StateHandle state, FeedOptions options);

}  // namespace feed
