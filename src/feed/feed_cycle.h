#pragma once
// The reconnect cycle both transports share: `connected` false, one attempt, `connected` true
// once the attempt says so, messages handed to the state as they come, `connected` false when
// the attempt ends, a fixed wait, and again, for as long as the runtime runs.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "feed/attempt_cause.h"
#include "model/scanner_state.h"

namespace feed {

// The step at which an attempt ended.
enum class Step {
    Url,            // the URL does not parse or names no usable endpoint
    Resolve,        // name resolution failed or gave no address
    Connect,        // no address accepted the connection (TCP), or the local socket failed
    Tls,            // the TLS handshake or the server's certificate was refused
    Upgrade,        // the WebSocket upgrade was refused
    QuicHandshake,  // the QUIC handshake failed (certificate, application protocol, no answer)
    Auth,           // the QUIC authentication was refused or its reply unreadable
    Receive,        // the connection worked and then ended
    Internal,       // an unexpected failure inside the program
};

const char* step_name(Step step);

// How an attempt ended: the step, a description, and the cause as a value. The program
// discards it; scanner-probe explains it.
struct AttemptEnd {
    Step step = Step::Internal;
    std::string description;
    Cause cause = cause::Unspecified{};
};

// What an attempt reports as it goes. Both are called on the attempt's executor.
struct Session {
    std::function<void()> on_connected;                      // the connection is usable
    std::function<void(std::string_view text)> on_message;  // one message text, valid UTF-8
};

// The session of the program: `connected` true, messages applied to the state.
Session state_session(model::SharedState& state);

using Attempt = std::function<boost::asio::awaitable<AttemptEnd>(Session&)>;

// Runs the cycle until the runtime stops; never returns otherwise. An exception inside an
// attempt counts as a failed attempt; anything escaping the cycle itself (the state's mutex
// failing) reaches the runtime's fatal path.
boost::asio::awaitable<void> run_feed_cycle(model::StateHandle state, std::chrono::milliseconds delay,
                                            Attempt attempt);

// Runs `attempt`, turning an exception inside it into an AttemptEnd.
boost::asio::awaitable<AttemptEnd> run_guarded(const Attempt& attempt, Session& session);

}  // namespace feed
