#pragma once
// Reads a batch of datagrams with one system call (internal to the QUIC layer).

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quic::detail {

class DatagramBatch {
public:
    static constexpr std::size_t SLOTS = 32;
    // The largest UDP payload this side advertises (max_udp_payload_size); larger ones are dropped.
    static constexpr std::size_t RECEIVE_SLOT_SIZE = 2048;

    DatagramBatch() : buffer_(SLOTS * RECEIVE_SLOT_SIZE) {}

    // Reads what is waiting without blocking: the number of datagrams, 0 when none, or -errno.
    int receive(int fd) {
        for (std::size_t i = 0; i < SLOTS; ++i) {
            vectors_[i] = iovec{buffer_.data() + i * RECEIVE_SLOT_SIZE, RECEIVE_SLOT_SIZE};
            messages_[i] = mmsghdr{};
            messages_[i].msg_hdr.msg_iov = &vectors_[i];
            messages_[i].msg_hdr.msg_iovlen = 1;
            messages_[i].msg_hdr.msg_name = &addresses_[i];
            messages_[i].msg_hdr.msg_namelen = sizeof(addresses_[i]);
        }
        for (;;) {
            const int count = ::recvmmsg(fd, messages_.data(), SLOTS, MSG_DONTWAIT, nullptr);
            if (count >= 0) return count;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            return -errno;
        }
    }

    const std::uint8_t* data(std::size_t i) const { return buffer_.data() + i * RECEIVE_SLOT_SIZE; }
    std::size_t size(std::size_t i) const { return messages_[i].msg_len; }
    bool truncated(std::size_t i) const { return (messages_[i].msg_hdr.msg_flags & MSG_TRUNC) != 0; }
    const sockaddr* from(std::size_t i) const { return reinterpret_cast<const sockaddr*>(&addresses_[i]); }
    socklen_t from_size(std::size_t i) const { return messages_[i].msg_hdr.msg_namelen; }

private:
    std::vector<std::uint8_t> buffer_;
    std::array<mmsghdr, SLOTS> messages_{};
    std::array<iovec, SLOTS> vectors_{};
    std::array<sockaddr_storage, SLOTS> addresses_{};
};

}  // namespace quic::detail
