/*
 * Drives one ngtcp2 connection: datagrams go into the library, its callbacks record the results in
 * the Core and its streams, and after each batch of input the Core sends what is due and wakes the
 * waiting coroutines. One timer serves the library's deadlines and later the closing period.
 * Endings, whether from the peer, a timeout, an error or this side, meet in enter_closed(), where
 * the first one wins. If a close packet was sent, the Core then stays for a while to repeat it
 * before it gives up its routes and, as a client, its socket.
 */
#include "quic/core.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gnutls/crypto.h>

#include "quic/core_setup.h"
#include "util/duration_text.h"

namespace quic::detail {
namespace asio = boost::asio;
using boost::asio::ip::udp;

namespace {

constexpr std::size_t MAX_READ_ROUNDS = 4;  // batches of datagrams read per wake-up

Core* core_of(void* user_data) { return static_cast<Core*>(user_data); }

// ngtcp2 callbacks: each recovers the Core and records the event.
int handshake_completed_cb(ngtcp2_conn*, void* user_data) { return core_of(user_data)->on_handshake_completed(); }

int recv_stream_data_cb(ngtcp2_conn*, std::uint32_t flags, std::int64_t stream_id, std::uint64_t,
                        const std::uint8_t* data, std::size_t size, void* user_data, void*) {
    return core_of(user_data)->on_recv_stream_data(flags, stream_id, data, size);
}

int stream_open_cb(ngtcp2_conn*, std::int64_t stream_id, void* user_data) {
    return core_of(user_data)->on_stream_open(stream_id);
}

int stream_close_cb(ngtcp2_conn*, std::uint32_t, std::int64_t stream_id, std::uint64_t, void* user_data, void*) {
    return core_of(user_data)->on_stream_close(stream_id);
}

int stream_reset_cb(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t, std::uint64_t code, void* user_data, void*) {
    return core_of(user_data)->on_stream_reset(stream_id, code);
}

int stream_stop_sending_cb(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t code, void* user_data, void*) {
    return core_of(user_data)->on_stream_stop_sending(stream_id, code);
}

int acked_stream_data_cb(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t offset, std::uint64_t size,
                         void* user_data, void*) {
    return core_of(user_data)->on_acked_stream_data(stream_id, offset, size);
}

int extend_max_stream_data_cb(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t, void* user_data, void*) {
    return core_of(user_data)->on_extend_max_stream_data(stream_id);
}

// Waiters for stream credit re-check after every input batch; nothing to record.
int extend_max_streams_cb(ngtcp2_conn*, std::uint64_t, void*) { return 0; }

void rand_cb(std::uint8_t* dest, std::size_t size, const ngtcp2_rand_ctx*) { (void)random_bytes(dest, size); }

int get_new_connection_id_cb(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t length,
                             void* user_data) {
    return core_of(user_data)->on_new_connection_id(cid, token, length);
}

int remove_connection_id_cb(ngtcp2_conn*, const ngtcp2_cid* cid, void* user_data) {
    return core_of(user_data)->on_remove_connection_id(cid);
}

ngtcp2_conn* get_conn_cb(ngtcp2_crypto_conn_ref* ref) { return static_cast<Core*>(ref->user_data)->conn(); }

}  // namespace

// Nanoseconds of the steady clock, the unit the library counts in. arm_expiry() turns the
// library's deadlines straight back into steady_timer time points, so both must keep using this
// same clock.
ngtcp2_tstamp now_ts() {
    return static_cast<ngtcp2_tstamp>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

ngtcp2_duration to_duration(std::chrono::milliseconds value) {
    return static_cast<ngtcp2_duration>(value.count()) * NGTCP2_MILLISECONDS;
}

bool random_bytes(std::uint8_t* data, std::size_t size) {
    return gnutls_rnd(GNUTLS_RND_RANDOM, data, size) == 0;
}

// The crypto helpers of ngtcp2 do the packet protection and the TLS exchange; the local functions
// pass stream, connection id and handshake events to the Core. The role decides only how the first
// packets are handled: a client creates the Initial and can receive a Retry, a server takes the
// client's Initial.
ngtcp2_callbacks make_callbacks(Role role) {
    ngtcp2_callbacks callbacks{};
    if (role == Role::Client) {
        callbacks.client_initial = ngtcp2_crypto_client_initial_cb;
        callbacks.recv_retry = ngtcp2_crypto_recv_retry_cb;
    } else {
        callbacks.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    }
    callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    callbacks.handshake_completed = handshake_completed_cb;
    callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
    callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
    callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
    callbacks.recv_stream_data = recv_stream_data_cb;
    callbacks.acked_stream_data_offset = acked_stream_data_cb;
    callbacks.stream_open = stream_open_cb;
    callbacks.stream_close = stream_close_cb;
    callbacks.extend_max_local_streams_bidi = extend_max_streams_cb;
    callbacks.extend_max_local_streams_uni = extend_max_streams_cb;
    callbacks.rand = rand_cb;
    callbacks.get_new_connection_id = get_new_connection_id_cb;
    callbacks.remove_connection_id = remove_connection_id_cb;
    callbacks.update_key = ngtcp2_crypto_update_key_cb;
    callbacks.stream_reset = stream_reset_cb;
    callbacks.extend_max_stream_data = extend_max_stream_data_cb;
    callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    callbacks.stream_stop_sending = stream_stop_sending_cb;
    callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    return callbacks;
}

// Fills in the library's defaults first, since those calls overwrite the whole structures. A
// connection window of 0 means a computed one: with 3 unidirectional and 1 bidirectional peer
// streams and a stream window of 65536 it is (3 + 1 + 4) * 65536 = 524288 bytes.
void apply_transport(const TransportSettings& transport, ngtcp2_settings& settings, ngtcp2_transport_params& params) {
    ngtcp2_settings_default(&settings);
    settings.initial_ts = now_ts();
    settings.handshake_timeout = to_duration(transport.handshake_timeout);
    ngtcp2_transport_params_default(&params);
    params.initial_max_stream_data_bidi_local = transport.stream_window;
    params.initial_max_stream_data_bidi_remote = transport.stream_window;
    params.initial_max_stream_data_uni = transport.stream_window;
    params.initial_max_streams_bidi = transport.max_peer_bidi_streams;
    params.initial_max_streams_uni = transport.max_peer_uni_streams;
    // Every peer stream plus a few of our own bidirectional ones may hold a full window.
    params.initial_max_data = transport.connection_window != 0
                                  ? transport.connection_window
                                  : (transport.max_peer_uni_streams + transport.max_peer_bidi_streams + 4) *
                                        transport.stream_window;
    params.max_idle_timeout = to_duration(transport.idle_timeout);
    // The peer is told not to send datagrams larger than a receive slot, because on_readable()
    // throws away those that were cut off.
    params.max_udp_payload_size = DatagramBatch::RECEIVE_SLOT_SIZE;
}

// The key is the id's raw bytes, not text; the explicit size keeps ids that contain zero bytes
// whole.
std::string cid_key(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// QUIC carries a TLS alert as a transport error code, 0x100 plus the alert. Code 0x128 without its
// low byte is 0x100, so it is reported as alert 0x28 (40) by its GnuTLS name, or by number if it
// has none. The reason is added by its length, as it need not end in a zero byte.
std::string describe_close_error(const ngtcp2_ccerr& error) {
    std::string text;
    switch (error.type) {
        case NGTCP2_CCERR_TYPE_APPLICATION:
            text = "application error " + std::to_string(error.error_code);
            break;
        case NGTCP2_CCERR_TYPE_IDLE_CLOSE:
            text = "idle timeout";
            break;
        default:
            if ((error.error_code & ~std::uint64_t{0xff}) == NGTCP2_CRYPTO_ERROR) {
                const auto alert = static_cast<gnutls_alert_description_t>(error.error_code & 0xff);
                const char* name = gnutls_alert_get_name(alert);
                text = std::string("TLS alert: ") + (name != nullptr ? name : std::to_string(alert));
            } else {
                text = "transport error " + std::to_string(error.error_code);
            }
    }
    if (error.reasonlen > 0) {
        text += " (" + std::string(reinterpret_cast<const char*>(error.reason), error.reasonlen) + ")";
    }
    return text;
}

SocketAddress SocketAddress::from(const udp::endpoint& endpoint) {
    SocketAddress address;
    std::memcpy(&address.storage, endpoint.data(), endpoint.size());
    address.size = static_cast<ngtcp2_socklen>(endpoint.size());
    return address;
}

// The signal timer is set to the end of time, so in practice it completes only when notify()
// cancels it. The send buffer has room for a full batch of packets of SEND_SLOT_SIZE bytes each.
Core::Core(asio::any_io_executor executor, Role role)
    : executor_(executor),
      role_(role),
      expiry_timer_(executor),
      signal_(executor, asio::steady_timer::time_point::max()),
      tx_buffer_(SEND_SLOT_SIZE * MAX_BATCH) {
    // Lets the crypto helpers get from the TLS session to the connection. It holds a plain pointer
    // to this object, so a Core must not change its address.
    conn_ref_.get_conn = get_conn_cb;
    conn_ref_.user_data = this;
}

Core::~Core() {
    // The connection first: it may still hand crypto contexts back through the session.
    if (conn_ != nullptr) ngtcp2_conn_del(conn_);
}

// Routes packets for this id to the Core, if there still is a route table, and remembers the id so
// that finish_closing() can withdraw it. The table gets only a weak reference, and the route is
// added before the id is moved away.
void Core::register_id(std::string id) {
    if (auto routes = routes_.lock()) routes->add_route(id, weak_from_this());
    registered_ids_.push_back(std::move(id));
}

// ---- input ----

void Core::start_reading() {
    // Waits for one readiness event; on_readable() calls this again for the next. After the end of
    // the connection, reading goes on only during the closing period. The handler holds a weak
    // reference, so a pending wait does not keep the Core alive.
    if ((state_ == State::Closed && !closing_) || !socket_) return;
    if (!received_) received_ = std::make_unique<DatagramBatch>();
    socket_->async_wait(udp::socket::wait_read, [weak = weak_from_this()](const boost::system::error_code& error) {
        if (auto self = weak.lock()) self->on_readable(error);
    });
}

void Core::on_readable(const boost::system::error_code& error) {
    if (error || (state_ == State::Closed && !closing_)) return;
    const int fd = socket_->native_handle();
    // The limit on rounds gives other handlers of the executor a turn when datagrams keep coming;
    // what is left in the socket makes the next wait complete at once.
    for (std::size_t round = 0; round < MAX_READ_ROUNDS; ++round) {
        const int count = received_->receive(fd);
        // A connected socket learns from ICMP that nobody listens at the remote address.
        if (count == -ECONNREFUSED) {
            // During the closing period the connection has its ending already, so a refusal only
            // cuts the period short. Otherwise it is itself the ending.
            if (closing_) {
                finish_closing();  // nobody is left to tell
            } else {
                enter_closed(Ending::Unreachable, "connection refused (nothing listens at the remote address)");
            }
        }
        // Stops on an error, when nothing was waiting, or when the socket has been closed in an
        // earlier step.
        if (count <= 0 || !socket_->is_open()) break;
        for (int i = 0; i < count; ++i) {
            const auto n = static_cast<std::size_t>(i);
            if (received_->truncated(n)) continue;
            on_datagram(received_->from(n), received_->from_size(n), received_->data(n), received_->size(n));
        }
        // A batch that is not full means that the queue was drained, which saves a further system
        // call that would find nothing.
        if (static_cast<std::size_t>(count) < DatagramBatch::SLOTS) break;
    }
    after_input();
    start_reading();
}

// Takes one datagram and leaves sending and waking to after_input(), so that a whole batch of
// input is answered together. In the closing period the content no longer matters: any arrival
// only counts towards repeating the close.
void Core::on_datagram(const sockaddr* from, socklen_t from_size, const std::uint8_t* data, std::size_t size) {
    if (closing_) {
        answer_in_closing_period();
        return;
    }
    if (state_ == State::Closed || conn_ == nullptr) return;
    const ngtcp2_path path{local_.addr(), ngtcp2_addr{const_cast<sockaddr*>(from), from_size}, nullptr};
    const ngtcp2_pkt_info info{};
    if (int rv = ngtcp2_conn_read_pkt(conn_, &path, &info, data, size, now_ts()); rv != 0) handle_read_error(rv);
}

// Runs once after a batch of input. Streams that the callbacks marked are collected here, when the
// library is no longer in the middle of a packet. Waiters are woken last, so they find the state
// after sending and collecting.
void Core::after_input() {
    flush();
    if (!collect_candidates_.empty()) collect_streams();
    notify();
}

// Turns an error of the library into an ending. Where the peer has closed, the connection is to be
// dropped or no version is shared, it ends without sending a close; the other cases tell the peer
// through close_with().
void Core::handle_read_error(int error) {
    ngtcp2_ccerr close_error;
    ngtcp2_ccerr_default(&close_error);
    switch (error) {
        case NGTCP2_ERR_DRAINING:
            close_error = *ngtcp2_conn_get_ccerr(conn_);
            enter_closed(Ending::ClosedByPeer, "closed by peer: " + describe_close_error(close_error));
            return;
        case NGTCP2_ERR_CRYPTO: {
            const std::uint8_t alert = ngtcp2_conn_get_tls_alert(conn_);
            ngtcp2_ccerr_set_tls_alert(&close_error, alert, nullptr, 0);
            // Qualified with the namespace because Core has a member function of the same name,
            // which would hide this one. The result is kept for the ConnectFailure that connect()
            // returns.
            certificate_problem_ = detail::certificate_problem(tls_.session);
            close_with(close_error,
                       certificate_problem_ != CertificateProblem::None ? Ending::CertificateRefused
                                                                        : Ending::ProtocolRefused,
                       describe_tls_failure(tls_.session, alert));
            return;
        }
        case NGTCP2_ERR_CALLBACK_FAILURE:
            // A text is present when on_handshake_completed() refused the server's protocol, and
            // the close then carries the alert chosen there. Other failed callbacks, such as one
            // that got no random bytes, leave it empty and go on to the general protocol error.
            if (!callback_failure_.empty()) {
                ngtcp2_ccerr_set_tls_alert(&close_error, callback_alert_, nullptr, 0);
                close_with(close_error, Ending::ProtocolRefused, callback_failure_);
                return;
            }
            break;
        case NGTCP2_ERR_DROP_CONN:
            enter_closed(Ending::Dropped, "connection dropped");
            return;
        case NGTCP2_ERR_RECV_VERSION_NEGOTIATION:
            enter_closed(Ending::ProtocolRefused, "no QUIC version in common with the peer");
            return;
        default:
            break;
    }
    close_with_liberr(error, Ending::ProtocolRefused, std::string("protocol error: ") + ngtcp2_strerror(error));
}

// ---- timers ----

void Core::arm_expiry() {
    if (state_ == State::Closed) return;
    const ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_);
    // A timer due no later than needed stays as it is: firing early only costs a look (the
    // library handles nothing before its time), moving it costs a system call every time.
    if (expiry >= armed_expiry_) return;
    // The deadline also serves as the mark of the current wait. If the timer is armed for 100 and
    // then moved to 40, a handler for 100 that was already queued no longer matches and does
    // nothing. Once the right one runs, UINT64_MAX stands for no timer, so the next deadline arms
    // it again.
    armed_expiry_ = expiry;
    expiry_timer_.expires_at(asio::steady_timer::time_point(std::chrono::nanoseconds(expiry)));
    expiry_timer_.async_wait([weak = weak_from_this(), expiry](const boost::system::error_code& error) {
        if (error) return;
        auto self = weak.lock();
        if (!self || self->armed_expiry_ != expiry) return;
        self->armed_expiry_ = UINT64_MAX;
        self->on_expiry();
    });
}

// Lets the library act on its passed deadlines. Success may mean that a lost packet or a probe is
// now due, which the library only hands out when asked to write, hence the flush.
void Core::on_expiry() {
    if (state_ == State::Closed) return;
    if (int rv = ngtcp2_conn_handle_expiry(conn_, now_ts()); rv != 0) {
        if (rv == NGTCP2_ERR_IDLE_CLOSE) {
            enter_closed(Ending::IdleTimeout, "idle timeout");
        } else if (rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
            enter_closed(Ending::HandshakeTimeout,
                         "handshake timed out: no answer within " + util::duration_text(handshake_timeout_));
        } else {
            close_with_liberr(rv, Ending::ClosedHere, std::string("timer handling failed: ") + ngtcp2_strerror(rv));
        }
        return;
    }
    flush();
}

// ---- waiting and ending ----

asio::awaitable<void> Core::wait_for_event() {
    (void)co_await signal_.async_wait(asio::as_tuple(asio::use_awaitable));
}

// Cancelling completes all pending waits with an error, which as_tuple turns into a value instead
// of an exception. The expiry time stays as it was, so later waits block again. An event is not
// remembered for those who come later: a coroutine has to check its condition before it waits and
// again after each wake-up.
void Core::notify() { signal_.cancel(); }

// Tries to send the close before the state changes. No packet is written when the connection is
// already closing or draining or the library has none to give; close_packet_ then stays empty and
// enter_closed() skips the closing period.
void Core::close_with(const ngtcp2_ccerr& error, Ending ending, std::string reason) {
    if (state_ == State::Closed) return;
    if (conn_ != nullptr && ngtcp2_conn_in_closing_period(conn_) == 0 && ngtcp2_conn_in_draining_period(conn_) == 0) {
        ngtcp2_path_storage path;
        ngtcp2_path_storage_zero(&path);
        ngtcp2_pkt_info info{};
        const ngtcp2_ssize size = ngtcp2_conn_write_connection_close(conn_, &path.path, &info, tx_buffer_.data(),
                                                                     SEND_SLOT_SIZE, &error, now_ts());
        if (size > 0) {
            pending_packets_.clear();  // the close goes first; nothing before it matters now
            // Copied out of the shared send buffer because answer_in_closing_period() sends these
            // same bytes again.
            close_packet_.assign(tx_buffer_.data(), tx_buffer_.data() + size);
            const std::size_t packet = close_packet_.size();
            send_packets(close_packet_.data(), 1, packet, &packet);
        }
    }
    enter_closed(ending, std::move(reason));
}

// Code 7 with the reason "done" gives the text "closed: application error 7 (done)"; an empty
// reason leaves out the parentheses.
void Core::close_application(std::uint64_t code, std::string_view reason) {
    ngtcp2_ccerr error;
    ngtcp2_ccerr_set_application_error(
        &error, code, reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size());
    close_with(error, Ending::ClosedHere, "closed: " + describe_close_error(error));
}

void Core::close_with_liberr(int error, Ending ending, std::string reason) {
    ngtcp2_ccerr close_error;
    ngtcp2_ccerr_set_liberr(&close_error, error, nullptr, 0);
    close_with(close_error, ending, std::move(reason));
}

void Core::abandon() { enter_closed(Ending::ClosedHere, "connection dropped by this side"); }

// The single way into Closed. The first ending keeps its value and text, since later calls return
// at once. Waiters are woken at the end, when reason and ending are set.
void Core::enter_closed(Ending ending, std::string reason) {
    if (state_ == State::Closed) return;
    auto self = weak_from_this().lock();  // the endpoint may hold the last other reference
    // Noted before the state is overwritten. The route table is told only of servers that ended
    // during the handshake, and only after close_reason_ is set, because it is given that text.
    const bool in_handshake = state_ == State::Handshaking;
    state_ = State::Closed;
    close_reason_ = std::move(reason);
    ending_ = ending;
    if (in_handshake && role_ == Role::Server) {
        if (auto routes = routes_.lock()) routes->ended_in_handshake(remote_endpoint_, close_reason_);
    }
    expiry_timer_.cancel();
    pending_packets_.clear();
    // The closing period needs a packet to repeat, an open socket and an owner: without a shared
    // owner, shared_from_this() in start_closing_period() would throw.
    if (!close_packet_.empty() && self && socket_ && socket_->is_open()) {
        start_closing_period();
    } else {
        finish_closing();
    }
    notify();
}

// Reuses the expiry timer, as the library's deadlines no longer count. With a probe timeout of 100
// ms the period lasts 300 ms. The handler holds a strong reference, which keeps the Core alive
// even when its Connection is gone, and it finishes on cancellation too.
void Core::start_closing_period() {
    closing_ = true;
    // Three times the probe timeout, as the library estimates it from this connection's RTT.
    const auto period = std::chrono::nanoseconds(3 * ngtcp2_conn_get_pto(conn_));
    expiry_timer_.expires_after(period);
    expiry_timer_.async_wait([self = shared_from_this()](const boost::system::error_code&) { self->finish_closing(); });
    armed_expiry_ = UINT64_MAX;
    if (role_ == Role::Client) start_reading();
}

void Core::answer_in_closing_period() {
    // Every packet could mean the close was lost; answering only the 1st, 2nd, 4th, 8th ...
    // keeps a flooding peer from turning this side into an amplifier.
    ++closing_arrivals_;
    // A power of two has a single bit set, so n & (n - 1) is 0 for it: arrival 4 gives 4 & 3 = 0
    // and is answered, arrival 3 gives 3 & 2 = 2 and is not.
    if ((closing_arrivals_ & (closing_arrivals_ - 1)) != 0) return;
    const std::size_t size = close_packet_.size();
    send_packets(close_packet_.data(), 1, size, &size);
}

// Routes are withdrawn only here, so that late packets still reach a server during its closing
// period. Only a client closes its socket. After a refusal in the closing period this runs once
// more when the timer completes, so a step added here must stand being repeated.
void Core::finish_closing() {
    closing_ = false;
    close_packet_.clear();
    if (role_ == Role::Client && socket_) {
        boost::system::error_code ignored;
        socket_->close(ignored);
    }
    if (auto routes = routes_.lock()) routes->forget(registered_ids_);
}

// ---- callbacks ----

int Core::on_handshake_completed() {
    // Returning a failure makes ngtcp2_conn_read_pkt() fail, and handle_read_error() then closes
    // with the text and alert stored here. The state moves on only after the protocol was
    // accepted, so connect() never returns a connection with one that was not offered.
    handshake_done_ = true;
    auto selected = selected_alpn(tls_.session);
    if (role_ == Role::Client && !offered_alpn_.empty()) {
        // GnuTLS accepts a server that selects no protocol; QUIC requires one of ours.
        if (!selected || std::find(offered_alpn_.begin(), offered_alpn_.end(), *selected) == offered_alpn_.end()) {
            callback_failure_ = selected ? "server selected application protocol '" + *selected + "', not offered"
                                         : "server selected no application protocol";
            callback_alert_ = GNUTLS_A_NO_APPLICATION_PROTOCOL;
            return NGTCP2_ERR_CALLBACK_FAILURE;
        }
    }
    if (selected) alpn_ = *selected;
    if (state_ == State::Handshaking) state_ = State::Established;
    return 0;
}

// Appends to the stream's buffer, from which the readers take their bytes. A FIN may come with no
// data at all, so the flag is looked at whatever the size. Bytes for an unknown or released stream
// are dropped but still counted as connection credit.
int Core::on_recv_stream_data(std::uint32_t flags, StreamId id, const std::uint8_t* data, std::size_t size) {
    Stream* stream = find(id);
    if (stream == nullptr || stream->released) {
        pending_connection_credit_ += size;  // nobody will read it; do not let it hold the window
        return 0;
    }
    // Room for a typical message at once instead of growing packet by packet.
    if (stream->rx.capacity() < 16 * 1024) stream->rx.reserve(16 * 1024);
    stream->rx.append(reinterpret_cast<const char*>(data), size);
    stream->rx_delivered += size;
    if ((flags & NGTCP2_STREAM_DATA_FLAG_FIN) != 0) stream->rx_fin = true;
    return 0;
}

// Called for streams that the peer opened. Each direction has its own queue, which keeps the order
// of arrival for the accept calls.
int Core::on_stream_open(StreamId id) {
    Stream& stream = add_stream(id, false);
    (stream.bidi ? incoming_bidi_ : incoming_uni_).push_back(id);
    return 0;
}

int Core::on_stream_close(StreamId id) {
    if (Stream* stream = find(id)) {
        stream->closed = true;
        // The transport holds no more references to the queued bytes.
        stream->tx.clear();
        // Takes the bytes that will never be sent off the connection's backlog: with 1000 queued
        // and 600 sent, 400 go. Setting sent equal to queued makes the same difference 0
        // afterwards, so they can't be subtracted twice.
        unsent_bytes_ -= stream->tx_queued - stream->tx_sent;
        stream->tx_sent = stream->tx_queued;
        mark_for_collection(*stream);
    }
    return 0;
}

// Only records the reset and its code; what was received before stays in the buffer. The notify()
// after the input batch wakes a reader, who finds the flag. A request to stop sending is recorded
// in the same way for writers.
int Core::on_stream_reset(StreamId id, std::uint64_t code) {
    if (Stream* stream = find(id)) {
        stream->rx_reset = true;
        stream->rx_reset_code = code;
    }
    return 0;
}

int Core::on_stream_stop_sending(StreamId id, std::uint64_t code) {
    if (Stream* stream = find(id)) {
        stream->tx_stopped = true;
        stream->tx_stop_code = code;
    }
    return 0;
}

// Queued chunks have to stay in memory until they are acknowledged, as the library may send them
// again from there. Only whole chunks go: with chunks ending at 500, 1200 and 1500, an offset of
// 500 and a size of 800 give 1300, so the first two are removed and the third stays.
int Core::on_acked_stream_data(StreamId id, std::uint64_t offset, std::uint64_t size) {
    Stream* stream = find(id);
    if (stream == nullptr) return 0;
    const std::uint64_t acked = offset + size;
    std::size_t done = 0;
    while (done < stream->tx.size() && stream->tx[done].end() <= acked) ++done;
    stream->tx.erase(stream->tx.begin(), stream->tx.begin() + static_cast<long>(done));
    if (stream->tx.empty()) mark_for_collection(*stream);
    return 0;
}

// Matters only to a stream that had stopped for lack of credit; it is queued for sending again,
// and the flush after the input batch can then pick it up.
int Core::on_extend_max_stream_data(StreamId id) {
    if (Stream* stream = find(id); stream != nullptr && stream->tx_blocked) {
        stream->tx_blocked = false;
        enqueue_send(*stream);
    }
    return 0;
}

// The id and its stateless reset token both come from the random source, and failing either fails
// the callback. A server must register the id, since its packets are found by it; a client has a
// connected socket of its own. The length is set first because the key is built from it.
int Core::on_new_connection_id(ngtcp2_cid* cid, std::uint8_t* token, std::size_t length) {
    if (!random_bytes(cid->data, length) || !random_bytes(token, NGTCP2_STATELESS_RESET_TOKENLEN)) {
        return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    cid->datalen = length;
    if (role_ == Role::Server) register_id(cid_key(cid->data, cid->datalen));
    return 0;
}

// Undoes register_id() for one id that the library has retired. It also leaves registered_ids_, so
// finish_closing() won't withdraw it again; an id that is not in the list is ignored.
int Core::on_remove_connection_id(const ngtcp2_cid* cid) {
    if (role_ != Role::Server) return 0;
    const std::string key = cid_key(cid->data, cid->datalen);
    auto found = std::find(registered_ids_.begin(), registered_ids_.end(), key);
    if (found == registered_ids_.end()) return 0;
    registered_ids_.erase(found);
    if (auto routes = routes_.lock()) routes->forget({key});
    return 0;
}

}  // namespace quic::detail
