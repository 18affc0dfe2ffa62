#pragma once
// One connection attempt of the QUIC feed, exposed so that its failures can be told apart.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "feed/feed_options.h"
#include "model/scanner_state.h"
#include "util/result.h"

namespace feed {

// Parses and resolves the URL (off the runtime's threads), connects, authenticates, then
// applies one message per server-opened stream until the connection fails. Sets `connected`
// true after a successful authentication and leaves clearing it to the caller. An attempt
// always ends in an error, whose description says why; an exception inside it becomes one.
boost::asio::awaitable<util::Error> run_quic_attempt(std::string quic_url, std::string api_key,
                                                     model::StateHandle state, FeedOptions options);

}  // namespace feed
