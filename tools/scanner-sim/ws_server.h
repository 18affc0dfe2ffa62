#pragma once
// The simulator's WebSocket server (ws, or wss with a certificate).

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "market.h"
#include "options.h"
#include "replay.h"
#include "util/result.h"

namespace sim {

inline constexpr const char* WS_PATH = "/api/ws/scanner";

// Binds and listens on options.host:options.port (loopback only) and serves connections on
// `context` until it stops: the market, or `replay` when it is not empty. `market`, `options`
// and `replay` must outlive the context's run. Returns the bound endpoint.
util::Result<boost::asio::ip::tcp::endpoint> start_ws_server(boost::asio::io_context& context, Market& market,
                                                             const SimOptions& options, const Replay& replay);

}  // namespace sim
