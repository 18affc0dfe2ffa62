// Stream operations of a connection: open, write, read, accept, release.

#include <algorithm>

#include "quic/core.h"

namespace quic::detail {
namespace asio = boost::asio;

namespace {

// Queued but unsent bytes above which a writer waits; bounds a fast writer's memory.
constexpr std::uint64_t WRITE_BACKLOG_LIMIT = 1024 * 1024;

}  // namespace

// The pointer stays good only until collect_streams erases the entry, so coroutines look the id up
// again after each wait instead of keeping it.
Stream* Core::find(StreamId id) {
    auto found = streams_.find(id);
    return found == streams_.end() ? nullptr : found->second.get();
}

// The map holds a unique_ptr, so the returned reference stays valid when other streams are added.
Stream& Core::add_stream(StreamId id, bool local) {
    auto stream = std::make_unique<Stream>();
    stream->id = id;
    stream->local = local;
    stream->bidi = ngtcp2_is_bidi_stream(id) != 0;
    Stream& result = *stream;
    streams_[id] = std::move(stream);
    return result;
}

// Counts memory held rather than bytes outstanding: rx includes the already read prefix before
// rx_pos, and a tx chunk counts in full for as long as it is in the list.
std::size_t Core::buffered_bytes() const {
    std::size_t total = 0;
    for (const auto& [id, stream] : streams_) {
        total += stream->rx.size();
        for (const auto& chunk : stream->tx) total += chunk.data->size();
    }
    return total;
}

// Expects that the stream was reset, has finished or lost its connection. A reset wins over a
// finish, and only when neither happened is the connection's close reason the answer.
util::Error Core::stream_failure(const Stream& stream, std::string_view what) const {
    if (stream.rx_reset) {
        return util::make_error("stream reset by peer (error code " + std::to_string(stream.rx_reset_code) + ")");
    }
    if (stream.rx_fin) return util::make_error(std::string(what));
    return util::make_error(close_reason_);
}

// Reading moves rx_pos instead of erasing each time. The read prefix is cut off once it is at
// least 64 KiB and half the buffer: with 128 KiB buffered that happens at 64 KiB, with 1 MiB at
// 512 KiB. Each cut therefore moves no more bytes than were read since the last one. A size of 0
// is allowed.
void Core::consume(Stream& stream, std::size_t size) {
    stream.rx_pos += size;
    stream.rx_consumed += size;
    if (stream.rx_pos == stream.rx.size()) {
        stream.rx.clear();
        stream.rx_pos = 0;
    } else if (stream.rx_pos >= 64 * 1024 && stream.rx_pos * 2 >= stream.rx.size()) {
        stream.rx.erase(0, stream.rx_pos);
        stream.rx_pos = 0;
    }
    // Buffered data can still be read after the close, but there is no peer left to give credit
    // to.
    if (state_ == State::Closed) return;
    // Credit what was read straight back, so a message larger than the window keeps flowing.
    ngtcp2_conn_extend_max_stream_offset(conn_, stream.id, size);
    // Stream bytes count against the connection's window as well as the stream's, so both need the
    // credit.
    ngtcp2_conn_extend_max_offset(conn_, size);
    schedule_flush();
}

// The flag keeps a stream from standing in the queue twice, however many writes come before its
// turn.
void Core::enqueue_send(Stream& stream) {
    if (stream.in_send_queue) return;
    stream.in_send_queue = true;
    send_queue_.push_back(stream.id);
}

void Core::mark_for_collection(const Stream& stream) {
    if (stream.released) collect_candidates_.push_back(stream.id);
}

// Erasing is put off to this pass, so that code marking a stream can go on using its reference.
void Core::collect_streams() {
    // A stream goes once the program released it and the transport no longer needs its bytes;
    // one that is not done yet is marked again when it is (acknowledged or closed).
    std::vector<StreamId> candidates;
    candidates.swap(collect_candidates_);
    for (const StreamId id : candidates) {
        const Stream* stream = find(id);
        // An id can be listed more than once; after the first entry erased the stream, find
        // returns null for the next.
        if (stream == nullptr || !stream->released) continue;
        if (stream->closed || (stream->tx.empty() && !stream->has_unsent())) streams_.erase(id);
    }
}

// Waits through the handshake and, once established, for as long as the peer's stream limit is
// used up; each event leads to a fresh try.
asio::awaitable<util::Result<StreamId>> Core::open_stream(bool bidi) {
    // Holds the Core alive while the coroutine is suspended, even if its other owners let go.
    auto self = shared_from_this();
    for (;;) {
        if (state_ == State::Closed) co_return util::make_error(close_reason_);
        if (state_ == State::Established) {
            StreamId id = -1;
            const int rv = bidi ? ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr)
                                : ngtcp2_conn_open_uni_stream(conn_, &id, nullptr);
            if (rv == 0) {
                add_stream(id, true);
                co_return id;
            }
            if (rv != NGTCP2_ERR_STREAM_ID_BLOCKED) {
                co_return util::make_error(std::string("opening a stream failed: ") + ngtcp2_strerror(rv));
            }
        }
        co_await wait_for_event();
    }
}

// Success means the data was queued and the backlog is at or below the limit, not that the peer
// has received it. The backlog is counted over the whole connection, so a write can also wait for
// bytes of other streams.
asio::awaitable<util::Result<void>> Core::write_all(StreamId id, std::string data, bool fin) {
    auto self = shared_from_this();
    Stream* stream = find(id);
    if (stream == nullptr || stream->released) co_return util::make_error("unknown stream");
    if (!stream->local && !stream->bidi) co_return util::make_error("cannot write on a receive-only stream");
    if (state_ == State::Closed) co_return util::make_error(close_reason_);
    if (stream->tx_stopped) {
        co_return util::make_error("stream stopped by peer (error code " + std::to_string(stream->tx_stop_code) + ")");
    }
    if (stream->fin_queued) co_return util::make_error("stream already finished");
    const std::uint64_t size = data.size();
    if (size > 0) {
        // Each chunk records its offset in the stream: after a first write of 100 bytes at offset
        // 0, the next chunk starts at 100. The string has its own heap allocation, so its bytes
        // stay put when the list of chunks changes.
        stream->tx.push_back(TxChunk{std::make_unique<std::string>(std::move(data)), stream->tx_queued});
        stream->tx_queued += size;
        unsent_bytes_ += size;
    }
    stream->fin_queued = fin;
    // Queued even without data, since an empty write with fin still has the end of the stream to
    // send.
    enqueue_send(*stream);
    flush();
    while (unsent_bytes_ > WRITE_BACKLOG_LIMIT) {
        // The stream may have been collected during the wait, which makes the earlier pointer
        // unusable.
        stream = find(id);
        if (state_ == State::Closed) co_return util::make_error(close_reason_);
        if (stream == nullptr || stream->tx_stopped) co_return util::make_error("stream stopped by peer");
        co_await wait_for_event();
    }
    co_return util::Result<void>{};
}

// Bytes are consumed as they arrive, which reopens the window and lets size exceed it. On failure,
// the part already taken is lost to later reads.
asio::awaitable<util::Result<std::string>> Core::read_exact(StreamId id, std::size_t size) {
    auto self = shared_from_this();
    std::string out;
    out.reserve(size);
    for (;;) {
        Stream* stream = find(id);
        if (stream == nullptr || stream->released) co_return util::make_error("unknown stream");
        const std::size_t take = std::min(size - out.size(), stream->rx_available());
        if (take > 0) {
            out.append(stream->rx, stream->rx_pos, take);
            consume(*stream, take);
        }
        // Checked before the end conditions, so a read that gets its last byte together with the
        // finish succeeds.
        if (out.size() == size) co_return out;
        if (stream->rx_reset || stream->rx_fin || state_ == State::Closed) {
            co_return stream_failure(*stream, "stream finished after " + std::to_string(out.size()) + " of " +
                                                  std::to_string(size) + " bytes");
        }
        co_await wait_for_event();
    }
}

// Returns the line without its line feed, or an empty optional when it is longer than max_length;
// in that case max_length + 1 bytes have been consumed.
asio::awaitable<util::Result<std::optional<std::string>>> Core::read_line(StreamId id, std::size_t max_length) {
    auto self = shared_from_this();
    std::string line;
    for (;;) {
        Stream* stream = find(id);
        if (stream == nullptr || stream->released) co_return util::make_error("unknown stream");
        const char* begin = stream->rx.data() + stream->rx_pos;
        const std::size_t available = stream->rx_available();
        const char* end_of_line = std::find(begin, begin + available, '\n');
        const std::size_t before = static_cast<std::size_t>(end_of_line - begin);
        const bool found = before < available;
        // Never take more than one byte past the limit, as a byte-by-byte reader would.
        const std::size_t room = max_length + 1 - line.size();
        if (before >= room) {
            line.append(begin, room);
            consume(*stream, room);
            co_return std::optional<std::string>{};
        }
        line.append(begin, before);
        // The line feed is consumed too, though it is not returned, so the next read starts on the
        // following line.
        consume(*stream, found ? before + 1 : before);
        if (found) co_return std::optional<std::string>{std::move(line)};
        if (stream->rx_reset || stream->rx_fin || state_ == State::Closed) {
            co_return stream_failure(*stream, "stream finished before a line feed");
        }
        co_await wait_for_event();
    }
}

asio::awaitable<util::Result<StreamId>> Core::accept_stream(bool bidi) {
    auto self = shared_from_this();
    auto& incoming = bidi ? incoming_bidi_ : incoming_uni_;
    for (;;) {
        // Streams that arrived before the end are still handed out; their data is buffered.
        while (!incoming.empty()) {
            const StreamId id = incoming.front();
            incoming.pop_front();
            // A stream may have been erased while its id waited here; such ids are skipped.
            if (find(id) != nullptr) co_return id;
        }
        if (state_ == State::Closed) co_return util::make_error(close_reason_);
        co_await wait_for_event();
    }
}

// Ends the program's use of a stream. Reads and new writes then fail as unknown, while data
// already queued behind a fin is still sent. The entry itself stays until collect_streams finds it
// done.
void Core::release_stream(StreamId id) {
    Stream* stream = find(id);
    if (stream == nullptr || stream->released) return;
    stream->released = true;
    const bool receives = !stream->local || stream->bidi;
    const bool sends = stream->local || stream->bidi;
    if (state_ != State::Closed) {
        if (receives) {
            // Bytes delivered but never read still count against the connection window.
            if (const std::uint64_t unread = stream->rx_delivered - stream->rx_consumed; unread > 0) {
                ngtcp2_conn_extend_max_offset(conn_, unread);
            }
            // Asks the peer to stop sending, which is pointless once its finish or reset has
            // arrived.
            if (!stream->rx_fin && !stream->rx_reset) ngtcp2_conn_shutdown_stream_read(conn_, 0, id, 0);
        }
        // Without a queued fin the peer could not tell where the data ends, so the sending side is
        // reset instead.
        if (sends && !stream->fin_queued && !stream->tx_stopped) {
            ngtcp2_conn_shutdown_stream_write(conn_, 0, id, 0);
            stream->tx_stopped = true;
        }
        if (!stream->local) {
            // The peer may open another stream in its place (ngtcp2 never does this by itself).
            if (stream->bidi) {
                ngtcp2_conn_extend_max_streams_bidi(conn_, 1);
            } else {
                ngtcp2_conn_extend_max_streams_uni(conn_, 1);
            }
        }
        schedule_flush();
    }
    stream->rx.clear();
    stream->rx.shrink_to_fit();
    stream->rx_pos = 0;
    if (stream->tx_stopped || state_ == State::Closed) {
        // Bytes that will not be sent leave the shared backlog, or they would hold up writers on
        // other streams. With 5000 queued and 2000 sent, 3000 are subtracted; setting tx_sent
        // equal to tx_queued makes a repeat subtract 0.
        unsent_bytes_ -= stream->tx_queued - stream->tx_sent;
        stream->tx_sent = stream->tx_queued;
        stream->fin_sent = stream->fin_sent || stream->fin_queued;
    }
    mark_for_collection(*stream);
}

}  // namespace quic::detail
