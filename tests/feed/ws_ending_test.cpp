// How a WebSocket connection ends, against a raw server that, after its last frame, holds the
// TCP connection open and says nothing more: the attempt ends at once, the next one follows after
// the reconnect delay. And a feed message in a ping's payload is applied without waiting for the
// next data frame.

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "feed_runner.h"
#include "sim_process.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string accept_key(const std::string& key) {
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char encoded[64] = {};
    const int size = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(size));
}

// Accepts connections one after another: completes each upgrade, sends `frames` raw, then keeps
// the socket open without reading or writing until the server goes.
class RawServer {
public:
    explicit RawServer(std::string frames)
        : frames_(std::move(frames)), acceptor_(context_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~RawServer() {
        // A blocking accept does not notice a close from another thread: wake it with a connection.
        stopping_ = true;
        boost::system::error_code ignored;
        tcp::socket waker(context_);
        waker.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/"; }
    // When the last frames of each connection were sent.
    std::vector<Clock::time_point> sent_at() const {
        std::lock_guard lock(mutex_);
        return sent_at_;
    }

private:
    void serve() {
        while (!stopping_) {
            tcp::socket socket(context_);
            boost::system::error_code error;
            acceptor_.accept(socket, error);
            if (error || stopping_) return;
            asio::streambuf request;
            asio::read_until(socket, request, "\r\n\r\n", error);
            if (error) continue;
            const std::string text(asio::buffers_begin(request.data()), asio::buffers_end(request.data()));
            const auto at = text.find("Sec-WebSocket-Key: ");
            if (at == std::string::npos) continue;
            const std::string key = text.substr(at + 19, text.find("\r\n", at) - at - 19);
            const std::string response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                         "Sec-WebSocket-Accept: " + accept_key(key) + "\r\n\r\n" + frames_;
            {
                // Noted first: the client may be done with the frames before write() returns here.
                std::lock_guard lock(mutex_);
                sent_at_.push_back(Clock::now());
            }
            asio::write(socket, asio::buffer(response), error);
            held_.push_back(std::move(socket));  // open and silent
        }
    }

    std::string frames_;
    asio::io_context context_;
    tcp::acceptor acceptor_;
    std::vector<tcp::socket> held_;
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> sent_at_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A server-to-client frame (never masked) with a payload shorter than 126 bytes.
std::string frame(unsigned char first_byte, const std::string& payload) {
    return std::string{static_cast<char>(first_byte), static_cast<char>(payload.size())} + payload;
}

std::string close_frame(std::uint16_t code) {
    return frame(0x88, std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)});
}

struct Ending {
    const char* name;
    std::string frames;
};

void PrintTo(const Ending& ending, std::ostream* os) { *os << ending.name; }

class WsEnding : public testing::TestWithParam<Ending> {};

TEST_P(WsEnding, EndsTheAttemptAtOnceAndTriesAgainAfterTheDelay) {
    // Longer than the bound on ending below, so a flag cleared only when the next attempt starts fails it.
    constexpr auto DELAY = 1500ms;
    RawServer server(GetParam().frames);
    feed_test::FeedRunner feed(server.url(), feed_test::test_options({}, DELAY));

    // The attempt is counted as it returns, a moment before the cycle clears the connected flag.
    ASSERT_TRUE(feed_test::wait_until([&] { return feed.attempts() >= 1 && !feed.connected(); }, 5s))
        << "the attempt never ended";
    const auto ended = Clock::now();
    ASSERT_FALSE(server.sent_at().empty());
    EXPECT_LT(ended - server.sent_at()[0], 1s);
    EXPECT_EQ(feed.last_end().step, feed::Step::Receive) << feed.last_end().description;

    ASSERT_TRUE(feed_test::wait_until([&] { return server.sent_at().size() >= 2; }, 5s)) << "no second attempt";
    const auto gap = server.sent_at()[1] - server.sent_at()[0];
    EXPECT_GE(gap, DELAY - 50ms);
    EXPECT_LT(gap, DELAY + 1s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WsEnding,
    testing::Values(Ending{"ServerClose1000", close_frame(1000)}, Ending{"ServerClose1001", close_frame(1001)},
                    // Reserved bits set: the client fails the connection with 1002.
                    Ending{"ProtocolError1002", frame(0xC1, "")},
                    // A text frame that is not UTF-8: 1007.
                    Ending{"InvalidText1007", frame(0x81, "\xC3\x28")},
                    // A binary frame announcing 128 MiB, beyond the 64 MiB limit: 1009.
                    Ending{"TooBig1009", std::string("\x82\x7F\x00\x00\x00\x00\x08\x00\x00\x00", 10)}),
    [](const testing::TestParamInfo<Ending>& param_info) { return std::string(param_info.param.name); });

TEST(WsPing, FeedMessageInAPingIsAppliedWithoutWaitingForData) {
    const std::string update =
        R"({"type":"update","symbols":[{"sym":"PING","last":1,"vol":1,"hod":1,"hodc":0,"dvol":1,"tc":1,"vpm":1}]})";
    ASSERT_LT(update.size(), 126u);
    RawServer server(frame(0x89, update));
    feed_test::FeedRunner feed(server.url(), feed_test::test_options({}, 1h));
    EXPECT_TRUE(feed_test::wait_until([&] { return feed.has_row("PING"); }, 2s));
    EXPECT_TRUE(feed.connected());
}

}  // namespace
