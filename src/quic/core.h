#pragma once
// The state behind a Connection: the ngtcp2 connection, its TLS session, its streams, the
// single write path and the expiry timer (internal to the QUIC layer).
//
// Rules kept here: every ngtcp2 call runs on the connection's executor and never from inside an
// ngtcp2 callback (callbacks only record what happened); every path that may produce packets
// ends in flush(), which always re-arms the one expiry timer.

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include "quic/datagrams.h"
#include "quic/ending.h"
#include "quic/settings.h"
#include "quic/tls.h"
#include "util/result.h"

namespace quic::detail {

// Where a server endpoint routes packets by connection ID; a connection adds and removes its IDs.
class RouteTable {
public:
    virtual void add_route(const std::string& id, const std::weak_ptr<class Core>& core) = 0;
    virtual void forget(const std::vector<std::string>& ids) = 0;
    // A connection ended before its handshake completed.
    virtual void ended_in_handshake(const boost::asio::ip::udp::endpoint& peer, const std::string& reason) = 0;

protected:
    ~RouteTable() = default;
};

// Length of every connection ID this side issues; a server routes short packets by it.
inline constexpr std::size_t CID_LENGTH = 18;

// Bytes handed to ngtcp2 must stay where they are until acknowledged or until the stream
// closes: each chunk's bytes live in a string of their own on the heap, which never moves.
struct TxChunk {
    std::unique_ptr<std::string> data;
    std::uint64_t offset = 0;  // stream offset of (*data)[0]

    std::uint64_t end() const { return offset + data->size(); }
};

struct Stream {
    StreamId id = -1;
    bool local = false;  // opened by this side
    bool bidi = false;

    // Receive side: bytes delivered by the transport and not yet read.
    std::string rx;
    std::size_t rx_pos = 0;
    std::uint64_t rx_delivered = 0;
    std::uint64_t rx_consumed = 0;
    bool rx_fin = false;
    bool rx_reset = false;
    std::uint64_t rx_reset_code = 0;

    // Send side.
    std::vector<TxChunk> tx;  // usually one chunk; the oldest first
    std::uint64_t tx_queued = 0;  // offset after the last queued byte
    std::uint64_t tx_sent = 0;    // bytes handed to the transport
    bool fin_queued = false;
    bool fin_sent = false;
    bool tx_blocked = false;  // by the stream's flow control
    bool in_send_queue = false;
    bool tx_stopped = false;  // the peer asked to stop, or the stream was reset
    std::uint64_t tx_stop_code = 0;

    bool released = false;  // the program is done with it
    bool closed = false;    // the transport is done with it

    std::size_t rx_available() const { return rx.size() - rx_pos; }
    bool has_unsent() const { return tx_sent < tx_queued || (fin_queued && !fin_sent); }
};

enum class Role { Client, Server };
enum class State { Handshaking, Established, Closed };

struct SocketAddress {
    ngtcp2_sockaddr_union storage{};
    ngtcp2_socklen size = 0;

    static SocketAddress from(const boost::asio::ip::udp::endpoint& endpoint);
    ngtcp2_addr addr() { return ngtcp2_addr{&storage.sa, size}; }
};

class Core : public std::enable_shared_from_this<Core> {
public:
    Core(boost::asio::any_io_executor executor, Role role);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Set-up. The client owns its connected socket; a server connection shares its endpoint's.
    util::Result<void> init_client(const ClientConfig& config, boost::asio::ip::udp::socket socket);
    util::Result<void> init_server(const ServerConfig& config, std::shared_ptr<boost::asio::ip::udp::socket> socket,
                                   std::weak_ptr<RouteTable> routes, const boost::asio::ip::udp::endpoint& local,
                                   const boost::asio::ip::udp::endpoint& remote, const ngtcp2_pkt_hd& initial);

    // Input: the client reads its own socket; a server endpoint hands datagrams in.
    void start_reading();
    void on_datagram(const sockaddr* from, socklen_t from_size, const std::uint8_t* data, std::size_t size);
    void after_input();  // flush, collect released streams, wake waiters

    // The single write path.
    void flush();

    // Waiting: every state change is followed by notify(); waiters re-check in a loop.
    boost::asio::awaitable<void> wait_for_event();
    void notify();

    // Ending.
    void close_with(const ngtcp2_ccerr& error, Ending ending, std::string reason);
    void close_application(std::uint64_t code, std::string_view reason);
    void abandon();  // no close frame

    // Stream operations behind Connection.
    boost::asio::awaitable<util::Result<StreamId>> open_stream(bool bidi);
    boost::asio::awaitable<util::Result<void>> write_all(StreamId id, std::string data, bool fin);
    boost::asio::awaitable<util::Result<std::string>> read_exact(StreamId id, std::size_t size);
    boost::asio::awaitable<util::Result<std::optional<std::string>>> read_line(StreamId id, std::size_t max_length);
    boost::asio::awaitable<util::Result<StreamId>> accept_stream(bool bidi);
    void release_stream(StreamId id);

    State state() const { return state_; }
    // Still answering the peer with the close packet, after the program saw the connection end.
    bool in_closing_period() const { return closing_; }
    const std::string& close_reason() const { return close_reason_; }
    Ending ending() const { return ending_; }
    CertificateProblem certificate_problem() const { return certificate_problem_; }
    const std::string& alpn() const { return alpn_; }
    const std::string& client_hello() const { return client_hello_; }
    std::size_t buffered_bytes() const;
    std::size_t stream_count() const { return streams_.size(); }
    bool handshake_done() const { return handshake_done_; }
    // Server side: connection IDs under which the endpoint knows this connection.
    const std::vector<std::string>& registered_ids() const { return registered_ids_; }
    void register_id(std::string id);

    // ngtcp2 callbacks (record only).
    int on_handshake_completed();
    int on_recv_stream_data(std::uint32_t flags, StreamId id, const std::uint8_t* data, std::size_t size);
    int on_stream_open(StreamId id);
    int on_stream_close(StreamId id);
    int on_stream_reset(StreamId id, std::uint64_t code);
    int on_stream_stop_sending(StreamId id, std::uint64_t code);
    int on_acked_stream_data(StreamId id, std::uint64_t offset, std::uint64_t size);
    int on_extend_max_stream_data(StreamId id);
    int on_new_connection_id(ngtcp2_cid* cid, std::uint8_t* token, std::size_t length);
    int on_remove_connection_id(const ngtcp2_cid* cid);
    void on_client_hello(const std::uint8_t* data, std::size_t size) { client_hello_.assign(data, data + size); }

    ngtcp2_conn* conn() const { return conn_; }

    // Server side: set once the endpoint has handed the connection to accept().
    bool announced = false;

private:
    util::Result<void> init_common();
    void on_readable(const boost::system::error_code& error);
    void on_expiry();
    void arm_expiry();
    void handle_read_error(int error);
    void close_with_liberr(int error, Ending ending, std::string reason);
    void enter_closed(Ending ending, std::string reason);
    void start_closing_period();
    void answer_in_closing_period();
    void finish_closing();
    void schedule_flush();
    // Output path (core_send.cpp).
    Stream* next_stream_to_send();
    enum class Written { Packet, Again, Stop };
    Written write_packet(Stream* stream, std::uint8_t* dest, std::size_t capacity, ngtcp2_tstamp ts,
                         std::size_t& packet_size);
    void send_packets(const std::uint8_t* data, std::size_t count, std::size_t stride, const std::size_t* sizes);
    std::size_t transmit(iovec* packets, std::size_t count);
    void wait_writable();
    Stream* find(StreamId id);
    Stream& add_stream(StreamId id, bool local);
    void consume(Stream& stream, std::size_t size);
    void enqueue_send(Stream& stream);
    void collect_streams();
    void mark_for_collection(const Stream& stream);
    std::size_t fill_vectors(Stream& stream, ngtcp2_vec* vectors, std::size_t capacity, bool& all) const;
    void on_stream_data_sent(Stream& stream, std::uint64_t size, bool fin_written);
    util::Error stream_failure(const Stream& stream, std::string_view what) const;

    boost::asio::any_io_executor executor_;
    Role role_;
    State state_ = State::Handshaking;
    std::string close_reason_;
    Ending ending_ = Ending::Open;
    CertificateProblem certificate_problem_ = CertificateProblem::None;

    ngtcp2_conn* conn_ = nullptr;
    ngtcp2_crypto_conn_ref conn_ref_{};
    TlsState tls_;
    std::vector<std::string> offered_alpn_;
    std::string alpn_;
    std::string client_hello_;
    std::string callback_failure_;  // why a callback refused, for the close reason
    std::uint8_t callback_alert_ = 0;
    bool handshake_done_ = false;
    std::chrono::milliseconds handshake_timeout_{};  // for the words when it runs out

    std::shared_ptr<boost::asio::ip::udp::socket> socket_;
    bool connected_socket_ = false;  // client: send() without an address
    std::weak_ptr<RouteTable> routes_;
    std::vector<std::string> registered_ids_;
    SocketAddress local_;
    SocketAddress remote_;
    boost::asio::ip::udp::endpoint remote_endpoint_;

    boost::asio::steady_timer expiry_timer_;
    ngtcp2_tstamp armed_expiry_ = UINT64_MAX;
    boost::asio::steady_timer signal_;
    bool flush_posted_ = false;
    // Packets that the socket refused for the moment (would block), in order; sent before
    // anything new, and nothing new is built while they wait.
    std::deque<std::vector<std::uint8_t>> pending_packets_;
    std::vector<std::uint8_t> tx_buffer_;
    std::unique_ptr<DatagramBatch> received_;  // client only: a server's endpoint reads

    // After this side sent CONNECTION_CLOSE, the closing period: the same packet goes out again
    // when packets arrive, until three times the PTO has passed. Runs in the background, holding
    // the core alive only through its own timer.
    std::vector<std::uint8_t> close_packet_;
    bool closing_ = false;
    std::uint64_t closing_arrivals_ = 0;

    std::unordered_map<StreamId, std::unique_ptr<Stream>> streams_;
    std::deque<StreamId> send_queue_;
    std::deque<StreamId> incoming_uni_;
    std::deque<StreamId> incoming_bidi_;
    std::uint64_t unsent_bytes_ = 0;
    std::uint64_t pending_connection_credit_ = 0;
    std::vector<StreamId> collect_candidates_;  // released streams that may be done with
};

std::string describe_close_error(const ngtcp2_ccerr& error);

}  // namespace quic::detail
