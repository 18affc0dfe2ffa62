// The output path of a connection: which stream sends next, one packet at a time from ngtcp2
// (and what its errors mean), packets sent in batches, and the packets the socket could not
// take yet.

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "quic/core.h"
#include "quic/core_setup.h"

namespace quic::detail {
namespace asio = boost::asio;
using boost::asio::ip::udp;

// Builds packets while ngtcp2 has something to send and the batch has room, then hands them to the
// socket together. flush() drives this: next_stream_to_send() picks a stream, write_packet() fills
// one slot of tx_buffer_, and send_packets() passes the batch to transmit(). Packets the socket
// would block on are copied into pending_packets_, and flush() builds nothing while that queue
// holds any. wait_writable() drains the queue and then calls flush() again.
void Core::flush() {
    if (state_ == State::Closed || conn_ == nullptr || !pending_packets_.empty()) return;
    if (ngtcp2_conn_in_closing_period(conn_) != 0 || ngtcp2_conn_in_draining_period(conn_) != 0) return;
    // Credit goes to ngtcp2 before any packet is built, so this batch can already carry the raised
    // limit to the peer.
    if (pending_connection_credit_ != 0) {
        ngtcp2_conn_extend_max_offset(conn_, pending_connection_credit_);
        pending_connection_credit_ = 0;
    }
    const ngtcp2_tstamp ts = now_ts();
    const std::size_t packet_size = std::min(ngtcp2_conn_get_max_tx_udp_payload_size(conn_), SEND_SLOT_SIZE);
    // A quantum of 6000 with 1200-byte packets gives 5, if MAX_BATCH allows; a quantum below one
    // packet still gives 1, so sending can progress.
    const std::size_t max_packets =
        std::clamp<std::size_t>(ngtcp2_conn_get_send_quantum(conn_) / packet_size, 1, MAX_BATCH);
    std::array<std::size_t, MAX_BATCH> sizes{};
    std::size_t count = 0;
    bool batch_full = false;
    for (;;) {
        std::size_t size = 0;
        // After Again, count is unchanged and the same slot is passed in: ngtcp2 may have a
        // half-filled packet there and must continue it in the same buffer.
        const Written written =
            write_packet(next_stream_to_send(), tx_buffer_.data() + count * SEND_SLOT_SIZE, packet_size, ts, size);
        if (written == Written::Stop) return;
        if (written == Written::Again) continue;
        if (size == 0) break;  // nothing more to send now
        sizes[count++] = size;
        if (count == max_packets) {
            batch_full = true;
            break;
        }
    }
    if (count > 0) send_packets(tx_buffer_.data(), count, SEND_SLOT_SIZE, sizes.data());
    if (state_ == State::Closed || !pending_packets_.empty()) return;
    // Pacing starts with the first RTT sample; before that it would only delay the handshake.
    if (handshake_done_) {
        ngtcp2_conn_update_pkt_tx_time(conn_, ts);
    } else if (batch_full) {
        // No pacing deadline will bring out the rest here, so a posted flush continues after other
        // handlers had a turn.
        schedule_flush();
    }
    arm_expiry();
}

// The chosen stream stays at the front, so it keeps sending until it runs out, blocks or stops;
// with 4 and 8 queued, 8 waits for 4. Entries that cannot send are dropped on the way, including
// IDs whose stream is gone.
Stream* Core::next_stream_to_send() {
    while (!send_queue_.empty()) {
        Stream* candidate = find(send_queue_.front());
        if (candidate != nullptr && candidate->has_unsent() && !candidate->tx_blocked && !candidate->tx_stopped &&
            !candidate->closed) {
            return candidate;
        }
        if (candidate != nullptr) candidate->in_send_queue = false;
        send_queue_.pop_front();
    }
    return nullptr;
}

// One packet into `dest`, carrying `stream`'s data when there is one. Again: the stream's state
// changed (blocked, stopped, data taken without a packet), choose again; Stop: the connection
// was closed.
Core::Written Core::write_packet(Stream* stream, std::uint8_t* dest, std::size_t capacity, ngtcp2_tstamp ts,
                                 std::size_t& packet_size) {
    std::array<ngtcp2_vec, 16> vectors{};
    std::size_t vector_count = 0;
    std::uint64_t offered = 0;
    // MORE lets ngtcp2 hold a packet open for another stream's data; it then returns WRITE_MORE
    // instead of a size.
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
    if (stream != nullptr) {
        bool all = false;
        vector_count = fill_vectors(*stream, vectors.data(), vectors.size(), all);
        for (std::size_t i = 0; i < vector_count; ++i) offered += vectors[i].len;
        // FIN is offered only when the vectors reach the last queued byte, otherwise it would end
        // the stream too early.
        if (all && stream->fin_queued) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    }
    ngtcp2_path_storage path;
    ngtcp2_path_storage_zero(&path);
    ngtcp2_pkt_info info{};
    ngtcp2_ssize written = -1;
    const ngtcp2_ssize size =
        ngtcp2_conn_writev_stream(conn_, &path.path, &info, dest, capacity, &written, flags,
                                  stream != nullptr ? stream->id : -1, vectors.data(), vector_count, ts);
    // If no stream data was taken, written is -1, which as an unsigned value cannot equal offered.
    // A lone FIN offers 0 bytes and counts as sent when written is 0.
    const bool fin_written =
        (flags & NGTCP2_WRITE_STREAM_FLAG_FIN) != 0 && static_cast<std::uint64_t>(written) == offered;
    switch (size) {
        case NGTCP2_ERR_WRITE_MORE:
            on_stream_data_sent(*stream, static_cast<std::uint64_t>(written), fin_written);
            return Written::Again;
        case NGTCP2_ERR_STREAM_DATA_BLOCKED:
            stream->tx_blocked = true;
            return Written::Again;
        case NGTCP2_ERR_STREAM_SHUT_WR:
        case NGTCP2_ERR_STREAM_NOT_FOUND:
            stream->tx_stopped = true;
            // The rest will never be sent, so it leaves the total: with 5000 queued and 3000 sent,
            // 2000 is subtracted. Raising tx_sent next keeps it from being subtracted twice.
            unsent_bytes_ -= stream->tx_queued - stream->tx_sent;
            stream->tx_sent = stream->tx_queued;
            return Written::Again;
        default:
            break;
    }
    if (size < 0) {
        const int error = static_cast<int>(size);
        close_with_liberr(error, Ending::ClosedHere, std::string("sending failed: ") + ngtcp2_strerror(error));
        return Written::Stop;
    }
    if (stream != nullptr && written >= 0) {
        on_stream_data_sent(*stream, static_cast<std::uint64_t>(written), fin_written);
    }
    packet_size = static_cast<std::size_t>(size);
    return Written::Packet;
}

std::size_t Core::fill_vectors(Stream& stream, ngtcp2_vec* vectors, std::size_t capacity, bool& all) const {
    std::size_t count = 0;
    all = true;
    for (auto& chunk : stream.tx) {
        if (chunk.end() <= stream.tx_sent) continue;
        if (count == capacity) {
            all = false;
            break;
        }
        // Chunks stay until acknowledged, so the first one used may be partly sent: offset 1000,
        // size 500 and tx_sent 1200 skip 200 bytes and offer 300.
        const std::uint64_t skip = stream.tx_sent > chunk.offset ? stream.tx_sent - chunk.offset : 0;
        vectors[count].base = reinterpret_cast<std::uint8_t*>(chunk.data->data()) + skip;
        vectors[count].len = static_cast<std::size_t>(chunk.data->size() - skip);
        ++count;
    }
    return count;
}

void Core::on_stream_data_sent(Stream& stream, std::uint64_t size, bool fin_written) {
    stream.tx_sent += size;
    unsent_bytes_ -= size;
    if (fin_written) stream.fin_sent = true;
}

// Packets `stride` bytes apart. What waits goes first; what the socket cannot take now waits.
void Core::send_packets(const std::uint8_t* data, std::size_t count, std::size_t stride, const std::size_t* sizes) {
    std::array<iovec, MAX_BATCH> packets{};
    for (std::size_t i = 0; i < count; ++i) {
        packets[i] = iovec{const_cast<std::uint8_t*>(data + i * stride), sizes[i]};
    }
    const std::size_t sent = pending_packets_.empty() ? transmit(packets.data(), count) : 0;
    if (sent == count) return;
    // The packets are copied because tx_buffer_ is overwritten by the next batch.
    for (std::size_t i = sent; i < count; ++i) {
        const auto* begin = static_cast<const std::uint8_t*>(packets[i].iov_base);
        pending_packets_.emplace_back(begin, begin + packets[i].iov_len);
    }
    // The sizes match only if the queue was empty before. With 7 of 10 sent, 3 wait and the wait
    // starts; had 2 been waiting already, 12 differs from 10 and the running wait serves them all.
    if (pending_packets_.size() == count - sent) wait_writable();  // the first to wait
}

// Sends packets in order until the socket would block; returns how many it is done with (a
// packet refused for another reason is lost, and loss recovery sends its frames again).
std::size_t Core::transmit(iovec* packets, std::size_t count) {
    std::array<mmsghdr, MAX_BATCH> messages{};
    for (std::size_t i = 0; i < count; ++i) {
        messages[i].msg_hdr.msg_iov = &packets[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        if (!connected_socket_) {
            messages[i].msg_hdr.msg_name = &remote_.storage;
            messages[i].msg_hdr.msg_namelen = remote_.size;
        }
    }
    const int fd = socket_->native_handle();
    std::size_t done = 0;
    while (done < count) {
        // sendmmsg may take only part of the batch, and it reports an error only when the first
        // message fails, so errno below concerns messages[done].
        const int rv = ::sendmmsg(fd, messages.data() + done, static_cast<unsigned>(count - done), MSG_DONTWAIT);
        if (rv >= 0) {
            done += static_cast<std::size_t>(rv);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        if (errno == ECONNREFUSED && connected_socket_) {
            enter_closed(Ending::Unreachable, "connection refused (nothing listens at the remote address)");
            // Claiming the whole batch as done keeps callers from queueing packets for a closed
            // connection.
            return count;
        }
        ++done;
    }
    return done;
}

void Core::wait_writable() {
    socket_->async_wait(udp::socket::wait_write, [weak = weak_from_this()](const boost::system::error_code& error) {
        auto self = weak.lock();
        // A closed connection still drains its queue during the closing period, so that a waiting
        // close packet can go out.
        if (!self || error || (self->state_ == State::Closed && !self->closing_)) return;
        auto& pending = self->pending_packets_;
        while (!pending.empty()) {
            std::array<iovec, MAX_BATCH> packets{};
            const std::size_t count = std::min(pending.size(), MAX_BATCH);
            for (std::size_t i = 0; i < count; ++i) packets[i] = iovec{pending[i].data(), pending[i].size()};
            const std::size_t sent = self->transmit(packets.data(), count);
            // transmit() may have closed the connection, so the queue's size is read again here.
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(std::min(sent, pending.size())));
            if (sent < count) {
                if (!pending.empty()) self->wait_writable();
                return;
            }
        }
        self->flush();
    });
}

void Core::schedule_flush() {
    if (flush_posted_ || state_ == State::Closed) return;
    flush_posted_ = true;
    asio::post(executor_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            // Cleared before flush(), which may itself call schedule_flush(); a flag still set
            // would swallow that request. Until then, repeated calls share one posted flush.
            self->flush_posted_ = false;
            self->flush();
            if (!self->collect_candidates_.empty()) self->collect_streams();
        }
    });
}

}  // namespace quic::detail
