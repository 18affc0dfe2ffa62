/*
 * Describes the QUIC side of the command line: the introduction shown above its options, the table
 * whose setters fill a QuicOptions, and a test for the scenarios that alter the feed. The table
 * joins the simulator's main one as a second group, and the test lets the combination check refuse
 * those scenarios next to a recording.
 */
#include "quic_options.h"

namespace sim {

// The line breaks are set by hand in the text. As an example of the framing it describes, a
// message of 300 bytes comes behind the bytes 00 00 01 2C.
const std::string_view QUIC_INTRO =
    "QUIC (with --cert/--key): the same market over QUIC, ALPN \"quillmark-scanner\". Each\n"
    "connection opens a bidirectional stream with {\"action\":\"auth\",\"api_key\":...} and a line\n"
    "feed (checked against --api-key when given) and is answered {\"status\":\"ok\"} and a line\n"
    "feed; then every message comes on a stream of its own behind a 4-byte big-endian length.\n"
    "--close-after-messages closes the connection (code 0, \"bye\") once N messages are\n"
    "acknowledged; --go-dead-after abandons it silently once N are (log line quic-dead).\n"
    "--replay serves the recording here too (log line quic-replayed when it is through).\n"
    "A second line \"listening quic <addr>:<port>\" follows the first.";

// The setters keep references into `o`, so it must outlive the returned table. Each scenario
// switch has a flag of its own and nothing here excludes another, so several can be on at once.
std::vector<cli::Option> quic_options(QuicOptions& o) {
    return {
        {"--quic-port", "PORT", "UDP port for QUIC; 0 picks a free one (default: no QUIC)", "",
         cli::whole_number_into(o.port)},
        {"--quic-refuse-auth", "", "Scenario: answer every QUIC authentication with {\"status\":\"error\",...}", "",
         cli::switch_into(o.refuse_auth)},
        {"--quic-reply-no-newline", "", "Scenario: answer {\"status\":\"ok\"} without a line feed, then finish the stream",
         "", cli::switch_into(o.reply_without_newline)},
        {"--quic-long-reply", "", "Scenario: answer with a line of 4,097 bytes (holding \"ok\") before its line feed", "",
         cli::switch_into(o.long_reply)},
        {"--quic-empty-frame", "",
         "Scenario: after the snapshot, a stream whose frame has length 0, then an update of row QAFTER", "",
         cli::switch_into(o.empty_frame)},
        {"--quic-oversize-frame", "",
         "Scenario: after the snapshot, a frame of length 2,000,001 (row QHUGE), then an update of row QAFTER", "",
         cli::switch_into(o.oversize_frame)},
        {"--quic-short-stream", "",
         "Scenario: after the snapshot, a stream that ends after 2 bytes and one that ends inside its text (row "
         "QSHORT), then an update of row QAFTER",
         "", cli::switch_into(o.short_streams)},
        {"--quic-two-frames", "",
         "Scenario: after the snapshot, one stream with two frames (rows QFIRST, QSECOND), then an update of row "
         "QAFTER",
         "", cli::switch_into(o.two_frames)},
        {"--quic-wrong-alpn", "", "Scenario: complete QUIC handshakes without selecting an application protocol", "",
         cli::switch_into(o.wrong_alpn)},
    };
}

bool adds_frames(const QuicOptions& options) {
    // Lists the scenarios that send frames of their own after the snapshot. The refused,
    // unterminated and long replies change the authentication answer, and the ALPN one changes the
    // handshake, so they are left out. A new scenario that adds frames must be named here, or
    // --replay will accept it.
    return options.empty_frame || options.oversize_frame || options.short_streams || options.two_frames;
}

}  // namespace sim
