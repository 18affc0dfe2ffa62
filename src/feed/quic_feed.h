#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "feed/attempt_observer.h"
#include "feed/feed_cycle.h"
#include "feed/feed_options.h"
#include "model/scanner_state.h"

namespace feed {

// One QUIC attempt: parse the URL, resolve it (off the runtime's threads), connect, authenticate,
// then hand the message of every server-opened stream to the session until the connection ends.
// Returns how it ended. An observer, when given, hears each step's facts (address, ALPN, reply).
boost::asio::awaitable<AttemptEnd> run_quic_attempt(std::string quic_url, std::string api_key, FeedOptions options,
                                                    Session& session, const AttemptObserver* observer = nullptr);

// Keeps the state fed over QUIC until the runtime stops; never returns.
boost::asio::awaitable<void> run_quic_feed(std::string quic_url, std::string api_key, model::StateHandle state,
                                           FeedOptions options);

}  // namespace feed
