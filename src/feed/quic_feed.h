#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "feed/feed_options.h"
#include "model/scanner_state.h"

namespace feed {

// Keeps the state fed over QUIC until the runtime stops; never returns.
boost::asio::awaitable<void> run_quic_feed(std::string quic_url, std::string api_key, model::StateHandle state,
                                           FeedOptions options);

}  // namespace feed
