#pragma once
// The simulator's QUIC options, taken out of the command line before the rest is parsed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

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

// Removes the QUIC options from argv into `options`; returns the remaining arguments (argv[0]
// first) for the main parser.
util::Result<std::vector<char*>> take_quic_options(int argc, char** argv, QuicOptions& options);

// Whether a scenario sends streams of its own after the snapshot.
bool adds_frames(const QuicOptions& options);

// The QUIC part of --help.
std::string quic_usage();

}  // namespace sim
