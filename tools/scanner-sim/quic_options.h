#pragma once
// The simulator's QUIC options: a group of rows of its command line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"

namespace sim {

struct QuicOptions {
    std::optional<std::uint16_t> port;  // serve QUIC on this UDP port (0: any free one)

    // Scenarios for tests.
    bool refuse_auth = false;        // reply {"status":"error",...}: the client closes with auth-failed
    bool reply_without_newline = false;
    bool long_reply = false;         // a reply line of 4,097 bytes
    bool empty_frame = false;        // a frame with L = 0
    bool oversize_frame = false;     // a frame with L = 2,000,001 (and that many bytes)
    bool short_streams = false;      // a stream ending after 2 bytes, another ending inside the text
    bool two_frames = false;         // two frames on one stream
    bool wrong_alpn = false;         // select no application protocol
};

// The paragraph before the QUIC options in --help.
extern const std::string_view QUIC_INTRO;

// The rows of the QUIC options, writing into `options`.
std::vector<cli::Option> quic_options(QuicOptions& options);

// Whether a scenario sends streams of its own after the snapshot.
bool adds_frames(const QuicOptions& options);

}  // namespace sim
