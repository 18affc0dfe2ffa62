#pragma once
// A small QUIC client that authenticates to scanner-sim, reads framed messages and notes what
// it saw; optionally it keeps talking to find out whether the server still answers.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim_test {

struct QuicScript {
    std::uint16_t port = 0;
    std::string ca_pem;        // the authority of the simulator's certificate (for "localhost")
    std::size_t messages = 0;  // read this many (fewer if the connection ends first)
    // Then write a byte on the authentication stream every 100 ms, for at most talk_for, or
    // until the connection ends: a live server acknowledges them, a vanished one does not.
    std::chrono::milliseconds talk_for{0};
    // Talking starts once this holds (say, the simulator logged a line); polled without
    // blocking the connection, whose round-trip estimate would suffer.
    std::function<bool()> ready_to_talk;
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
};

struct QuicTranscript {
    std::string reply;  // the authentication reply line
    std::vector<std::string> texts;
    bool open_after_talking = false;  // still open once talk_for had passed
    std::string ended;                // why the connection or the last read ended
};

QuicTranscript run_quic_client(const QuicScript& script);

}  // namespace sim_test
