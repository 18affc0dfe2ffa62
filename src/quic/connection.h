#pragma once
// One QUIC connection (client or server side) over a UDP socket, driven by Asio.
//
// Threading: a connection lives on one executor, normally a strand of a multi-threaded
// io_context. Every member function, the destructor included, must be called on that
// executor, and every awaitable must be awaited by a coroutine running on it. Nothing here
// throws for network or protocol failures: they come back as util::Result errors.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "quic/ending.h"
#include "quic/settings.h"
#include "util/result.h"

namespace quic {

namespace detail {
class Core;
}

class Connection {
public:
    Connection() = default;
    explicit Connection(std::shared_ptr<detail::Core> core);
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Closes the connection (application error 0, empty reason) if it is still open.
    ~Connection();

    // Binds a UDP socket to config.local, connects to config.remote and completes the
    // handshake (certificate chain and name verified, ALPN checked). An address family that
    // differs from the local socket's is refused before anything is sent. A failure says why.
    static boost::asio::awaitable<util::Result<Connection, ConnectFailure>> connect(
        boost::asio::any_io_executor executor, ClientConfig config);

    // Opens a stream of this side; waits while the peer's stream limit is reached.
    boost::asio::awaitable<util::Result<StreamId>> open_bidi_stream();
    boost::asio::awaitable<util::Result<StreamId>> open_uni_stream();

    // Queues all of `data` (and a FIN when `fin`) on the stream. Returns once the data is
    // queued and this connection's unsent backlog is small; fails if the stream's sending side
    // was stopped or reset, or the connection ended.
    boost::asio::awaitable<util::Result<void>> write_all(StreamId stream, std::string data, bool fin = false);

    // Reads exactly `size` bytes; fails when the stream finishes early, is reset, or the
    // connection ends first. Consumed bytes are credited back to the peer at once.
    boost::asio::awaitable<util::Result<std::string>> read_exact(StreamId stream, std::size_t size);

    // Reads up to and including a line feed and returns the line without it. Gives an empty
    // optional, having consumed max_length + 1 bytes, when the line is longer than max_length.
    // Fails like read_exact.
    boost::asio::awaitable<util::Result<std::optional<std::string>>> read_line(StreamId stream,
                                                                               std::size_t max_length);

    // The next stream that the peer opened, in the order the transport saw them; fails once
    // the connection has ended (closed by either side, timed out or reset).
    boost::asio::awaitable<util::Result<StreamId>> accept_uni_stream();
    boost::asio::awaitable<util::Result<StreamId>> accept_bidi_stream();

    // The program is done with the stream: unread data is dropped (the peer is asked to stop
    // sending), its flow-control credit and, for a peer-opened stream, its stream credit go
    // back to the peer. Data already queued on a local stream is still delivered.
    void release_stream(StreamId stream);

    // Sends a CONNECTION_CLOSE with an application error code and reason, then ends the
    // connection; the close is sent again whenever a packet arrives during the closing period.
    // Does nothing if it has already ended.
    void close(std::uint64_t app_error_code, std::string_view reason);

    // Ends the connection without a word to the peer, as if this side had vanished: nothing
    // more is sent and the peer's packets are ignored (for tests of a dead peer).
    void abandon();

    // Waits until the connection has ended (for a server that lets its peer close first).
    boost::asio::awaitable<void> wait_closed();

    bool is_open() const;
    // After this side closed: still answering the peer's packets with its close, for three
    // times the probe timeout, in the background (the connection object may go meanwhile).
    bool in_closing_period() const;
    // Why the connection ended; empty while it is open.
    std::string close_reason() const;
    // The same as a value; Ending::Open while it is open.
    Ending ending() const;
    // The negotiated application protocol.
    std::string alpn() const;
    // Server side: the raw ClientHello handshake message the client sent.
    std::string client_hello() const;
    // Number of bytes this side holds in stream buffers (received but unread, or unacknowledged).
    std::size_t buffered_bytes() const;
    // Streams this layer still keeps state for (released ones go once the transport is done).
    std::size_t stream_count() const;

private:
    std::shared_ptr<detail::Core> core_;
};

}  // namespace quic
