#pragma once
// What the client and server set-up of a Core share with the connection machinery (internal to
// the QUIC layer).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <ngtcp2/ngtcp2.h>

#include "quic/core.h"

namespace quic::detail {

// Room for one UDP payload this side sends (the library sends at most 1452 bytes).
inline constexpr std::size_t SEND_SLOT_SIZE = 1500;
// Packets built and sent per flush.
inline constexpr std::size_t MAX_BATCH = 64;

// The one clock of every connection: ngtcp2 asserts that timestamps never go backwards.
ngtcp2_tstamp now_ts();
ngtcp2_duration to_duration(std::chrono::milliseconds value);
bool random_bytes(std::uint8_t* data, std::size_t size);

ngtcp2_callbacks make_callbacks(Role role);
// Settings and transport parameters from the program's limits (every flow-control limit set).
void apply_transport(const TransportSettings& transport, ngtcp2_settings& settings, ngtcp2_transport_params& params);

// A connection ID as a routing key.
std::string cid_key(const std::uint8_t* data, std::size_t size);

}  // namespace quic::detail
