#pragma once
// A small WebSocket client (ws or wss) that follows a script against scanner-sim and notes
// everything it saw, so that tests can check the server's side of the protocol exactly.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim_test {

using Clock = std::chrono::steady_clock;

struct WsScript {
    std::uint16_t port = 0;
    std::string ca_pem;        // not empty: wss to "localhost", trusting this authority
    std::string api_key;       // not empty: sent as ?api_key= (letters and digits only)
    std::size_t messages = 0;  // read this many (fewer if the connection ends first)
    bool ping_after = false;   // then send a ping and read once more,
    std::function<bool()> ready_to_ping;  // once this holds (say, the simulator logged a line)
    std::chrono::milliseconds read_limit = std::chrono::seconds(10);  // a longer read times out
};

struct WsTranscript {
    unsigned status = 0;      // of the upgrade response; 101 when upgraded
    std::string retry_after;  // that response's Retry-After header
    std::vector<std::string> texts;
    std::vector<Clock::time_point> arrivals;
    std::optional<std::uint16_t> close_code;  // from the server's close frame
    bool pong = false;                        // a pong arrived
    bool timed_out = false;                   // the last read found nothing in read_limit
    std::string ended;                        // what ended the last read otherwise
};

WsTranscript run_ws_client(const WsScript& script);

}  // namespace sim_test
