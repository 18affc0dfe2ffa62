#pragma once
// An in-process QUIC server that follows a script, and a client runtime for the QUIC feed,
// for loopback tests. Each runs its own io_context and threads, like two processes would.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "feed/feed_cycle.h"
#include "feed/feed_options.h"
#include "feed/runtime.h"
#include "feed/quic_protocol.h"
#include "quic/server.h"
#include "model/scanner_state.h"
#include "test_certs.h"
#include "util/result.h"

namespace quic_test {

// What the server writes on one stream it opens; without `fin` the stream is reset after it.
struct Frame {
    std::string bytes;
    bool fin = true;
};

// A 4-byte big-endian length and the text.
std::string frame(std::string_view text);
// A length field alone.
std::string length_only(std::uint32_t length);
// A valid update message with one row for `sym`.
std::string update_message(const std::string& sym, std::int64_t volume = 1);

struct Script {
    std::string reply = "{\"status\":\"ok\"}\n";  // written after the request line arrived
    bool finish_reply = false;                     // FIN after the reply
    bool close_instead_of_reply = false;
    std::vector<Frame> frames;  // one server-opened stream each, in order
    // Once everything sent was acknowledged, close with code 0 and this reason.
    std::optional<std::string> close_reason;
    // Stop after this many frames until resume() is called (0: never).
    std::size_t pause_after = 0;
    // The first this many connections get no reply at all; they stay open until the client ends them.
    std::size_t unanswered_auths = 0;
};

struct ServerOptions {
    feed_test::KeyAndCert cert;
    std::string host = "127.0.0.1";  // the address to listen on
    std::vector<std::string> alpn{std::string(feed::QUIC_ALPN)};
    bool require_alpn = true;
    Script script;
};

class QuicTestServer {
public:
    explicit QuicTestServer(ServerOptions options);
    ~QuicTestServer();
    QuicTestServer(const QuicTestServer&) = delete;
    QuicTestServer& operator=(const QuicTestServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(const std::string& host = "127.0.0.1") const;

    std::size_t connections() const;
    std::vector<std::string> requests() const;       // auth request lines, line feed included
    std::vector<std::string> client_hellos() const;  // raw ClientHello messages
    std::vector<std::string> close_reasons() const;  // how each connection ended, seen here
    bool wait_for_closes(std::size_t count, std::chrono::milliseconds timeout) const;
    // Lets a script that paused after `pause_after` frames go on.
    void resume();

    struct Shared;  // the server's state, shared with its coroutines

private:
    boost::asio::io_context context_;
    std::shared_ptr<Shared> shared_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// The client side: the program's runtime.
class ClientRuntime {
public:

    // Runs one attempt and returns how it ended ("<no end>" if it did not end in time).
    feed::AttemptEnd attempt(const std::string& url, const std::string& api_key, model::StateHandle state,
                             feed::FeedOptions options, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Starts the endless feed task.
    void start_feed(const std::string& url, const std::string& api_key, model::StateHandle state,
                    feed::FeedOptions options);
    boost::asio::io_context& context() { return runtime_.context(); }

private:
    feed::Runtime runtime_;
};

feed::FeedOptions options_for(const feed_test::KeyAndCert& ca,
                              std::chrono::milliseconds delay = std::chrono::milliseconds(100));

bool connected(model::SharedState& shared);
std::size_t row_count(model::SharedState& shared);
bool has_row(model::SharedState& shared, const std::string& sym);

}  // namespace quic_test
