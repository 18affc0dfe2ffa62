#pragma once
// The simulator's QUIC server: the authentication exchange, then one framed message per stream.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "market.h"
#include "options.h"
#include "quic_options.h"
#include "replay.h"
#include "util/result.h"

namespace sim {

// Binds options.host:quic.port (loopback only) with the certificate and key of --cert/--key and
// serves connections on `context` until it stops: the market, or `replay` when it is not empty.
// `context` must be run by one thread (the market is not thread-safe); `market`, `options`,
// `quic` and `replay` must outlive its run.
util::Result<boost::asio::ip::udp::endpoint> start_quic_server(boost::asio::io_context& context, Market& market,
                                                               const SimOptions& options, const QuicOptions& quic,
                                                               const Replay& replay);

}  // namespace sim
