#include "feed/quic_feed.h"

#include <cstdint>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "quic/connection.h"
#include "feed/quic_protocol.h"
#include "feed/quic_url.h"
#include "feed/blocking_call.h"
#include "feed/opening_deadline.h"
#include "util/utf8.h"

namespace feed {
namespace {

namespace asio = boost::asio;
using quic::Connection;
using quic::StreamId;

// TLS 1.3 only, the layer's default ciphers and groups, and exactly these signature schemes in
// this order: rsa_pkcs1 sha256/384/512, ecdsa p256/p384/p521, rsa_pss_rsae sha256/384/512,
// ed25519, ed448. QUIC needs the compatibility mode off.
constexpr const char* TLS_PRIORITY =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-SIGN-ALL:+SIGN-RSA-SHA256:+SIGN-RSA-SHA384:+SIGN-RSA-SHA512:"
    "+SIGN-ECDSA-SECP256R1-SHA256:+SIGN-ECDSA-SECP384R1-SHA384:+SIGN-ECDSA-SECP521R1-SHA512:"
    "+SIGN-RSA-PSS-RSAE-SHA256:+SIGN-RSA-PSS-RSAE-SHA384:+SIGN-RSA-PSS-RSAE-SHA512:+SIGN-EDDSA-ED25519:"
    "+SIGN-EDDSA-ED448:%DISABLE_TLS13_COMPAT_MODE";

quic::ClientConfig client_config(const QuicTarget& target, const FeedOptions& options) {
    quic::ClientConfig config;
    // The wildcard address of the remote's family, system-chosen port.
    const bool v6 = target.address.address().is_v6();
    config.local = asio::ip::udp::endpoint(v6 ? asio::ip::address(asio::ip::address_v6::any())
                                              : asio::ip::address(asio::ip::address_v4::any()),
                                           0);
    config.remote = target.address;
    config.tls.alpn = {std::string(QUIC_ALPN)};
    config.tls.priority = TLS_PRIORITY;
    config.tls.trusted_roots_pem = options.trusted_roots.pem;
    config.tls.server_name = target.server_name;
    config.transport.idle_timeout = std::chrono::seconds(30);  // and no keep-alive of our own
    return config;
}

// The reply line: read up to its line feed, at most MAX_REPLY_LEN bytes before it, UTF-8.
asio::awaitable<util::Result<std::string>> read_line(Connection& connection, StreamId stream) {
    auto line = co_await connection.read_line(stream, MAX_REPLY_LEN);
    if (!line) co_return util::make_error("read_line failed: " + line.error().description);
    if (!line.value()) co_return util::make_error("Response too large");
    if (!util::is_valid_utf8(**line)) co_return util::make_error("reply is not valid UTF-8");
    co_return std::move(**line);
}

// One frame from one stream: a big-endian length, then that many bytes of text. Any failure
// skips the message; the stream is released either way.
asio::awaitable<void> receive_message(Connection& connection, StreamId stream, Session& session) {
    const auto header = co_await connection.read_exact(stream, FRAME_HEADER_LEN);
    const std::uint32_t length = header ? quic_frame_length(*header) : MAX_MESSAGE_LEN + 1;
    // Checked before anything is allocated for the text.
    if (length <= MAX_MESSAGE_LEN) {
        const auto text = co_await connection.read_exact(stream, length);
        // Released first: the server may open the next stream while this one is applied.
        connection.release_stream(stream);
        // Applied right here: packets wait in the socket meanwhile and are then taken in bigger
        // batches, which costs less than handing the text to another thread.
        if (text && util::is_valid_utf8(*text)) session.on_message(*text);
        co_return;
    }
    connection.release_stream(stream);
}

std::string udp_endpoint_text(const asio::ip::udp::endpoint& endpoint) {
    const std::string address = endpoint.address().to_string();
    return (endpoint.address().is_v6() ? "[" + address + "]" : address) + ":" + std::to_string(endpoint.port());
}

CertificateFault certificate_fault(quic::CertificateProblem problem) {
    switch (problem) {
        case quic::CertificateProblem::SelfSigned: return CertificateFault::SelfSigned;
        case quic::CertificateProblem::Untrusted: return CertificateFault::Untrusted;
        case quic::CertificateProblem::WrongName: return CertificateFault::WrongName;
        case quic::CertificateProblem::OutsideDates: return CertificateFault::OutsideDates;
        case quic::CertificateProblem::None:
        case quic::CertificateProblem::Other: break;
    }
    return CertificateFault::Other;
}

// The cause of a connection's end, as the QUIC layer reports it.
Cause cause_of(quic::Ending ending) {
    switch (ending) {
        case quic::Ending::HandshakeTimeout:
        case quic::Ending::IdleTimeout: return cause::TimedOut{};
        case quic::Ending::Unreachable: return cause::Refused{};
        case quic::Ending::ClosedByPeer:
        case quic::Ending::Dropped: return cause::Reset{};
        case quic::Ending::ProtocolRefused: return cause::ProtocolError{};
        case quic::Ending::CertificateRefused: return cause::Certificate{};
        case quic::Ending::Open:
        case quic::Ending::ClosedHere: break;
    }
    return cause::Unspecified{};
}

// A handshake that failed, worded for the certificate and the clock as the WebSocket attempt
// words them. A peer that closes during the handshake has refused it: a protocol error.
AttemptEnd handshake_failure(const quic::ConnectFailure& failure, const QuicTarget& target,
                             std::chrono::milliseconds handshake_timeout) {
    switch (failure.ending) {
        case quic::Ending::CertificateRefused: {
            const CertificateFault fault = certificate_fault(failure.certificate);
            return AttemptEnd{Step::QuicHandshake, certificate_refused(fault, target.server_name, failure.description),
                              cause::Certificate{fault}};
        }
        case quic::Ending::HandshakeTimeout:
            return AttemptEnd{Step::QuicHandshake, "QUIC handshake: " + no_answer_within(handshake_timeout),
                              cause::TimedOut{}};
        case quic::Ending::ClosedByPeer:
            return AttemptEnd{Step::QuicHandshake, "QUIC handshake refused: " + failure.description,
                              cause::ProtocolError{}};
        default: return AttemptEnd{Step::QuicHandshake, failure.description, cause_of(failure.ending)};
    }
}

StepReport resolved_report(const QuicTarget& target) {
    StepReport report{Step::Resolve, true, std::to_string(target.resolved.size()) + " address(es)", {}};
    for (const auto& entry : target.resolved) report.details.emplace_back("address", udp_endpoint_text(entry));
    report.details.emplace_back("using", udp_endpoint_text(target.address));
    report.details.emplace_back("server name", target.server_name);
    return report;
}

// The handshake, the auth exchange, then messages until the connection ends.
asio::awaitable<AttemptEnd> run_connection(QuicTarget target, const std::string& api_key, const FeedOptions& options,
                                           Session& session, const AttemptObserver* observer) {
    auto executor = co_await asio::this_coro::executor;
    OpeningDeadline deadline(executor, options);
    quic::ClientConfig config = client_config(target, options);
    // The handshake has the transport's own bound, within what is left of the opening's.
    deadline.start({});
    if (const auto left = deadline.remaining(); left && *left < config.transport.handshake_timeout) {
        config.transport.handshake_timeout = *left;
    }
    const std::chrono::milliseconds handshake_timeout = config.transport.handshake_timeout;
    auto connected = co_await Connection::connect(executor, std::move(config));
    deadline.finish();
    if (!connected) {
        // The step's line keeps GnuTLS's or the layer's own words; the ending words the verdict.
        if (observer) report_step(observer, StepReport{Step::QuicHandshake, false, connected.error().description, {}});
        co_return handshake_failure(connected.error(), target, handshake_timeout);
    }
    Connection& connection = connected.value();
    if (observer) {
        // The layer completes only a TLS 1.3 handshake with a verified chain and name.
        report_step(observer, StepReport{Step::QuicHandshake, true, "handshake complete",
                                         {{"alpn", connection.alpn()}, {"version", "TLSv1.3"},
                                          {"certificate", "verified (chain and server name)"}}});
    }

    // Running out of time closes the connection, which fails whatever waits on it.
    deadline.start([&connection] { connection.close(QUIC_CLOSE_CODE, CLOSE_DONE); });
    // Why the exchange broke off: the clock, the connection's end, or the reply itself.
    const auto auth_failure = [&](std::string description) {
        if (deadline.ran_out()) return AttemptEnd{Step::Auth, "auth reply: " + deadline.description(), cause::TimedOut{}};
        if (!connection.is_open()) return AttemptEnd{Step::Auth, std::move(description), cause_of(connection.ending())};
        return AttemptEnd{Step::Auth, std::move(description), cause::ProtocolError{}};
    };
    auto stream = co_await connection.open_bidi_stream();
    if (!stream || deadline.ran_out()) co_return auth_failure(stream ? std::string() : stream.error().description);
    // The stream stays open (never finished) until the attempt ends.
    std::string request = quic_auth_request(api_key);
    const auto written = co_await connection.write_all(*stream, std::move(request));
    if (!written || deadline.ran_out()) co_return auth_failure(written ? std::string() : written.error().description);
    auto reply = co_await read_line(connection, *stream);
    deadline.finish();
    if (!reply || deadline.ran_out()) co_return auth_failure(reply ? std::string() : reply.error().description);
    if (observer) report_step(observer, StepReport{Step::Auth, quic_reply_ok(*reply), "reply: " + *reply, {}});
    if (!quic_reply_ok(*reply)) {
        connection.close(QUIC_CLOSE_CODE, CLOSE_AUTH_FAILED);
        co_return AttemptEnd{Step::Auth, "QUIC auth failed: " + *reply, cause::KeyRefused{}};
    }
    session.on_connected();

    for (;;) {
        auto uni = co_await connection.accept_uni_stream();
        if (!uni) {
            connection.close(QUIC_CLOSE_CODE, CLOSE_DONE);
            co_return AttemptEnd{Step::Receive, "QUIC uni stream error: " + uni.error().description};
        }
        co_await receive_message(connection, *uni, session);
    }
}

}  // namespace

asio::awaitable<AttemptEnd> run_quic_attempt(std::string quic_url, std::string api_key, FeedOptions options,
                                             Session& session, const AttemptObserver* observer) {
    auto url = parse_quic_url_text(quic_url);
    if (!url) co_return AttemptEnd{Step::Url, url.error().description};
    if (observer) report_step(observer, StepReport{Step::Url, true, "quic", {}});
    // The resolver blocks; it runs on a thread of its own, not on the runtime's workers.
    // Each co_await stands alone with named arguments: g++ 12 mishandles temporaries around it.
    auto lookup = [parsed = *url] { return resolve_quic_url(parsed); };
    std::optional<util::Result<QuicTarget>> target = co_await run_blocking_within(std::move(lookup), options.step_limit);
    if (!target) {
        co_return AttemptEnd{Step::Resolve, "resolving '" + url->host + "': " + no_answer_within(options.step_limit),
                             cause::TimedOut{}};
    }
    if (!*target) co_return AttemptEnd{Step::Resolve, target->error().description};
    if (observer) report_step(observer, resolved_report(target->value()));
    AttemptEnd ended = co_await run_connection(std::move(target->value()), api_key, options, session, observer);
    co_return ended;
}

asio::awaitable<void> run_quic_feed(std::string quic_url, std::string api_key, model::StateHandle state,
                                    FeedOptions options) {
    const std::chrono::milliseconds delay = options.reconnect_delay;
    Attempt attempt = [quic_url = std::move(quic_url), api_key = std::move(api_key),
                       options = std::move(options)](Session& session) {
        return run_quic_attempt(quic_url, api_key, options, session);
    };
    co_await run_feed_cycle(std::move(state), delay, std::move(attempt));
}

}  // namespace feed
