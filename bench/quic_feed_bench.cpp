// QUIC feed throughput and memory. A forked child process serves QUIC on loopback (the QUIC
// layer's server side); the parent runs the client as the program does (run_quic_feed on a
// two-thread runtime, messages applied to a ScannerState).
//
//   quic_feed_bench throughput [--messages N] [--rows R]
//     The server sends N messages of R rows, one stream each, as fast as flow control allows,
//     then closes. Each message names one symbol no other message names, so the state's row
//     count at the end proves that none was lost. Time runs from `connected` true to false.
//
//   quic_feed_bench transport [--messages N] [--rows R]
//     The same stream of messages read by a bare client on the QUIC layer that checks UTF-8 and
//     counts, without decoding or applying: the transport's own share.
//
//   quic_feed_bench memory [--messages N]
//     Two connections of N messages each (the same 50 symbols throughout, so the state stays the
//     same size). Prints the client's resident memory and the bytes malloc holds at points along
//     the way: the growth per message on one connection, and what a reconnect gives back.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "quic/connection.h"
#include "quic/server.h"
#include "feed/quic_feed.h"
#include "feed/quic_protocol.h"
#include "feed/runtime.h"
#include "model/scanner_state.h"
#include "util/utf8.h"
#include "process_cpu.h"
#include "sim_process.h"
#include "test_certs.h"

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using quic::Connection;
using feed_test::wait_until;

// Shared by the server's rows and by the waits in memory(), which turn a volume back into a
// message index: S0 at volume 100999 means that message 999, the thousandth, has been applied.
constexpr std::size_t VOLUME_BASE = 100000;

// One plan describes what every connection to the child is sent. It is copied into each serving
// coroutine, so connections share no progress and a second one starts again at message 0.
struct ServerPlan {
    std::size_t messages = 20000;
    std::size_t rows = 50;
    // The first row of message i is symbol U<i>, or else S0 with volume VOLUME_BASE + i; the
    // other rows are S1, S2, ... and never change.
    bool unique_symbol = true;
    // Zero closes at once after the last message. A longer hold gives the parent time to measure
    // while the connection is still open.
    std::chrono::milliseconds hold{0};  // how long the connection stays open after the last message
};

std::string row(const std::string& sym, std::size_t i) {
    return R"({"sym":")" + sym + R"(","name":"Bench Holdings Inc.","last":)" + std::to_string(10 + i % 90) +
           R"(.25,"chg":1.5,"vol":)" + std::to_string(VOLUME_BASE + i) +
           R"(,"rvol":1.2,"float":25000000.0,"gap":0.4,"hod":101.5,"hodc":3,"dvol":1234567.5,)"
           R"("mcap":950000000.0,"sector":"Technology","tc":)" +
           std::to_string(1000 + i) + R"(,"vpm":)" + std::to_string(500 + i) + "}";
}

// Only the first row depends on `index`; `other_rows` comes ready-made and already joined by
// commas. With unique symbols, index 7 begins with U7 at volume 100007; otherwise it begins with
// S0 at that same volume.
std::string message(const ServerPlan& plan, std::size_t index, const std::string& other_rows) {
    std::string text = R"({"type":"update","symbols":[)";
    text += row(plan.unique_symbol ? "U" + std::to_string(index) : std::string("S0"), index);
    // With one row per message `other_rows` is empty, and a comma here would make the JSON
    // invalid.
    if (!other_rows.empty()) text += "," + other_rows;
    text += "]}";
    return text;
}

// Serves one client: takes its request line, answers ok, then sends the planned messages and
// closes. Connection and plan are taken by value because the coroutine runs detached and outlives
// the accept loop's variables.
asio::awaitable<void> serve_one(Connection connection, ServerPlan plan) {
    auto stream = co_await connection.accept_bidi_stream();
    if (!stream) co_return;
    // The content of the line is not examined, so any key is accepted; reading it only keeps the
    // reply from going out before the client has spoken.
    auto line = co_await connection.read_line(*stream, 4096);
    std::string reply = "{\"status\":\"ok\"}\n";
    auto replied = co_await connection.write_all(*stream, std::move(reply));
    if (!replied) co_return;
    // Built once per connection, so that the cost of each message on the server is one fresh row
    // and a copy of the rest. For rows = 3 this holds S1 and S2, and the message's own first row
    // makes the third.
    std::string other_rows;
    for (std::size_t i = 1; i < plan.rows; ++i) {
        if (i > 1) other_rows += ',';
        other_rows += row("S" + std::to_string(i), i);
    }
    // The open check ends the loop early when the client goes away, instead of building messages
    // nobody will read.
    for (std::size_t i = 0; i < plan.messages && connection.is_open(); ++i) {
        auto uni = co_await connection.open_uni_stream();
        if (!uni) co_return;
        // The frame puts the length in front of the text; the bare client below reads it back as
        // four bytes, most significant first.
        std::string bytes = feed::quic_frame(message(plan, i, other_rows));
        auto written = co_await connection.write_all(*uni, std::move(bytes), true);
        // Released before the result is checked, so the stream is let go on the failure path too.
        // Without this, a run would keep state for every stream it ever opened.
        connection.release_stream(*uni);
        if (!written) co_return;
    }
    // Everything acknowledged, then close.
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Closing a QUIC connection ends delivery of whatever is still unsent or unacknowledged, so
    // the last messages could be lost and the row count would come out short. The wait polls every
    // millisecond and gives up after 5000 rounds, about five seconds at the least.
    for (int i = 0; i < 5000 && connection.is_open() && connection.buffered_bytes() > 0; ++i) {
        timer.expires_after(std::chrono::milliseconds(1));
        co_await timer.async_wait(asio::use_awaitable);
    }
    timer.expires_after(plan.hold);
    co_await timer.async_wait(asio::use_awaitable);
    connection.close(0, "bye");
}

// Accepts connections until the endpoint reports an error, each served by its own coroutine on the
// same executor. The endpoint is held by reference and must outlive this loop; run_server keeps it
// in a frame that is never left.
asio::awaitable<void> accept_all(quic::ServerEndpoint& endpoint, ServerPlan plan) {
    for (;;) {
        auto connection = co_await endpoint.accept();
        if (!connection) co_return;
        asio::co_spawn(co_await asio::this_coro::executor, serve_one(std::move(connection.value()), plan),
                       asio::detached);
    }
}

// In the child: serve until killed. Writes the port to `port_fd`.
[[noreturn]] void run_server(const feed_test::KeyAndCert& leaf, ServerPlan plan, int port_fd) {
    // The child serves from a single thread, so its CPU time is that of one core at most.
    asio::io_context context(1);
    auto strand = asio::make_strand(context);
    quic::ServerConfig config;
    // Port 0 lets the kernel pick a free port, so runs side by side don't collide. The real number
    // is known only after the bind.
    config.local = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
    config.tls.certificate_pem = leaf.cert_pem;
    config.tls.private_key_pem = leaf.key_pem;
    config.tls.alpn = {std::string(feed::QUIC_ALPN)};
    // The client opens a single bidirectional stream, for its request, and no unidirectional ones;
    // messages travel only from server to client.
    config.transport.max_peer_bidi_streams = 4;
    config.transport.max_peer_uni_streams = 0;
    auto endpoint = quic::ServerEndpoint::bind(strand, config);
    if (!endpoint) {
        std::fprintf(stderr, "server: %s\n", endpoint.error().description.c_str());
        // _Exit skips exit handlers and does not flush stdio, so output the parent had buffered
        // before the fork is not printed a second time by the child.
        std::_Exit(1);
    }
    const std::uint16_t port = endpoint->local_endpoint().port();
    // Written only after the bind succeeded: the port's arrival tells the parent that the socket
    // exists and a client may connect.
    if (::write(port_fd, &port, sizeof(port)) != sizeof(port)) std::_Exit(1);
    ::close(port_fd);
    asio::co_spawn(strand, accept_all(*endpoint, plan), asio::detached);
    context.run();
    std::_Exit(0);
}

struct Child {
    pid_t pid = -1;
    std::uint16_t port = 0;
};

// Starts the server process and returns once its port is known. Call it before the parent starts
// any threads: fork copies only the calling thread, and a lock held by another one would stay
// locked in the child.
Child fork_server(const feed_test::KeyAndCert& leaf, const ServerPlan& plan) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(1);
    Child child;
    child.pid = ::fork();
    if (child.pid == 0) {
        ::close(fds[0]);
        // Does not return, so the child never runs on into the parent's code below.
        run_server(leaf, plan, fds[1]);
    }
    ::close(fds[1]);
    // Blocks until the child has bound its socket. The parent's copy of the write end is closed by
    // now, so a child that dies first gives end of file here, not an endless wait.
    if (::read(fds[0], &child.port, sizeof(child.port)) != sizeof(child.port)) {
        std::fprintf(stderr, "the server did not start\n");
        std::exit(1);
    }
    ::close(fds[0]);
    return child;
}

// Ends the child and returns its CPU seconds. wait4 reaps that one process and reports its usage
// over its whole life, so start-up and handshake are included, unlike the client's figure in
// throughput().
double stop_server(Child& child) {
    ::kill(child.pid, SIGTERM);
    int status = 0;
    rusage usage{};
    ::wait4(child.pid, &status, 0, &usage);
    return bench::cpu_seconds(usage);
}

// Resident memory in KiB from the kernel's status text, or -1 if the line is missing. The offset 6
// is the length of "VmRSS:"; strtol skips the blanks and stops at the unit.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Bytes in blocks handed out from the heap. Freed memory that the allocator keeps can still count
// as resident, which is why the reports show both figures. Blocks that malloc maps separately are
// counted in another field.
std::size_t malloc_in_use() { return mallinfo2().uordblks; }

// The client, as the program runs it: the feed task on the program's runtime.
class Client {
public:
    // Starts the feed at once; the constructor does not wait for a connection. The state is shared
    // with the runtime's threads from here on, so each accessor below takes its mutex.
    Client(std::uint16_t port, const feed_test::KeyAndCert& ca, std::chrono::milliseconds delay)
        : state_(model::make_state(100)) {
        feed::FeedOptions options;
        options.trusted_roots.pem = ca.cert_pem;
        options.reconnect_delay = delay;
        asio::co_spawn(runtime_.feed_executor(),
                       feed::run_quic_feed("quic://127.0.0.1:" + std::to_string(port), "key", state_, options),
                       asio::detached);
    }
    bool connected() {
        std::lock_guard lock(state_->mutex);
        return state_->state.connected;
    }
    std::size_t rows() {
        std::lock_guard lock(state_->mutex);
        return state_->state.rows.size();
    }
    // Returns -1 while the symbol has no row, which is below every volume the server sends, so a
    // wait for a volume simply goes on. The number is copied out under the lock because the row
    // may be replaced as soon as it is released.
    long long volume_of(const std::string& sym) {
        std::lock_guard lock(state_->mutex);
        const model::SymbolRow* found = state_->state.rows.find(sym);
        return found == nullptr ? -1 : found->vol;
    }

private:
    model::StateHandle state_;
    feed::Runtime runtime_;  // the last member: it stops the task before the state goes
};

// Measures the whole client path and checks that nothing was lost. The exit code is 0 only if the
// state holds exactly the expected number of rows.
int throughput(std::size_t messages, std::size_t rows) {
    const auto ca = feed_test::make_ca("bench CA");
    const auto leaf = feed_test::make_server_cert({{"localhost"}, {"127.0.0.1"}}, &ca);
    Child server = fork_server(leaf, ServerPlan{messages, rows, true});
    double seconds = 0;
    double cpu = 0;
    std::size_t state_rows = 0;
    {
        // An hour's reconnect delay means one connection per run: `connected` stays false after
        // the server closes, and no second round of messages adds to the CPU time.
        Client client(server.port, ca, std::chrono::hours(1));
        if (!wait_until([&] { return client.connected(); }, std::chrono::seconds(30))) {
            std::fprintf(stderr, "no connection\n");
            return 1;
        }
        // Both clocks start when the connection is seen, so certificates, fork and handshake stay
        // out of the figures.
        const auto start = Clock::now();
        const double cpu_start = bench::process_cpu_seconds();
        if (!wait_until([&] { return !client.connected(); }, std::chrono::seconds(600))) {
            std::fprintf(stderr, "the feed did not end\n");
            return 1;
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        cpu = bench::process_cpu_seconds() - cpu_start;
        // Read while the client still exists, since its state goes with it at the end of this
        // scope.
        state_rows = client.rows();
    }
    const double server_cpu = stop_server(server);
    // Each message adds one U symbol and the S rows are the same throughout: 20000 messages of 50
    // rows leave 20000 + 49 = 20049 rows.
    const std::size_t expected = messages + rows - 1;
    std::printf("QUIC feed throughput: %zu messages of %zu rows, one stream each, in %.3f s\n", messages, rows,
                seconds);
    std::printf("  %.0f messages/s, %.0f rows/s\n", double(messages) / seconds, double(messages * rows) / seconds);
    std::printf("  client CPU %.2f s (%.1f us per message); server process CPU %.2f s\n", cpu,
                1e6 * cpu / double(messages), server_cpu);
    std::printf("  rows in the state: %zu of %zu expected -> %s\n", state_rows, expected,
                state_rows == expected ? "no message lost" : "MESSAGES LOST");
    return state_rows == expected ? 0 : 1;
}

// The feed's receive loop without decoding: accept, length, text, UTF-8 check, release.
asio::awaitable<std::size_t> count_messages(std::uint16_t port, std::string roots) {
    quic::ClientConfig config;
    config.local = asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0);
    config.remote = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), port);
    config.tls.alpn = {std::string(feed::QUIC_ALPN)};
    // QUIC runs on TLS 1.3 only, and its handshake does not use the compatibility mode meant for
    // TLS over TCP.
    config.tls.priority = "NORMAL:-VERS-ALL:+VERS-TLS1.3:%DISABLE_TLS13_COMPAT_MODE";
    config.tls.trusted_roots_pem = std::move(roots);
    config.tls.server_name = "127.0.0.1";
    auto executor = co_await asio::this_coro::executor;
    auto connected = co_await Connection::connect(executor, std::move(config));
    if (!connected) co_return 0;
    Connection& connection = connected.value();
    auto stream = co_await connection.open_bidi_stream();
    if (!stream) co_return 0;
    std::string request = "{\"action\":\"auth\",\"api_key\":\"key\"}\n";
    const auto written = co_await connection.write_all(*stream, std::move(request));
    if (!written) co_return 0;
    const auto reply = co_await connection.read_line(*stream, 4096);
    if (!reply) co_return 0;
    std::size_t count = 0;
    for (;;) {
        const auto uni = co_await connection.accept_uni_stream();
        // The normal way out: once the server has closed, no further stream comes and accepting
        // fails. Failures before this loop return 0, which transport() treats as a failed run.
        if (!uni) co_return count;
        const auto header = co_await connection.read_exact(*uni, 4);
        if (header) {
            const auto* b = reinterpret_cast<const unsigned char*>(header->data());
            // Length in network byte order: bytes 0, 0, 32, 16 give 32 * 256 + 16 = 8208. The
            // first bytes are widened before the shift, as a byte of 128 or more shifted by 24
            // would not fit an int.
            const std::size_t length = std::size_t{b[0]} << 24 | std::size_t{b[1]} << 16 | std::size_t{b[2]} << 8 | b[3];
            const auto text = co_await connection.read_exact(*uni, length);
            // Only a complete, valid text counts. A stream that ends early is left out of the
            // count but still released below.
            if (text && util::is_valid_utf8(*text)) ++count;
        }
        connection.release_stream(*uni);
    }
}

int transport(std::size_t messages, std::size_t rows) {
    const auto ca = feed_test::make_ca("bench CA");
    const auto leaf = feed_test::make_server_cert({{"localhost"}, {"127.0.0.1"}}, &ca);
    Child server = fork_server(leaf, ServerPlan{messages, rows, true});
    asio::io_context context;
    std::promise<std::size_t> counted;
    // Unlike throughput(), the clock starts before the connection is made, so the handshake is
    // part of the time.
    const auto start = Clock::now();
    const double cpu_start = bench::process_cpu_seconds();
    // Spawned before the threads start, so that run() finds work and doesn't return at once. If
    // the coroutine ends by an exception, the count passed here is zero.
    asio::co_spawn(asio::make_strand(context), count_messages(server.port, ca.cert_pem),
                   [&](std::exception_ptr, std::size_t count) { counted.set_value(count); });
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&] { context.run(); });
    const std::size_t count = counted.get_future().get();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = bench::process_cpu_seconds() - cpu_start;
    for (auto& thread : threads) thread.join();
    const double server_cpu = stop_server(server);
    std::printf("QUIC transport alone: %zu of %zu messages of %zu rows in %.3f s (handshake included)\n", count,
                messages, rows, seconds);
    std::printf("  %.0f messages/s; client CPU %.2f s (%.1f us per message); server process CPU %.2f s\n",
                double(count) / seconds, cpu, 1e6 * cpu / double(messages), server_cpu);
    return count == messages ? 0 : 1;
}

// Uses the repeating plan, where every message carries the same 50 symbols, S0 to S49. The state
// stops growing after the first message, so later growth comes from elsewhere in the client.
int memory(std::size_t messages) {
    const auto ca = feed_test::make_ca("bench CA");
    const auto leaf = feed_test::make_server_cert({{"localhost"}, {"127.0.0.1"}}, &ca);
    // The 1.5 s hold leaves time for the "still open" reports before the server closes.
    Child server = fork_server(leaf, ServerPlan{messages, 50, false, std::chrono::milliseconds(1500)});
    const long rss_start = resident_kib();
    {
        // A short delay here, because the second connection is part of the measurement.
        Client client(server.port, ca, std::chrono::milliseconds(200));
        auto report = [&](const char* when) {
            std::printf("  %-44s RSS %7ld KiB   malloc in use %8.1f KiB\n", when, resident_kib(),
                        double(malloc_in_use()) / 1024.0);
        };
        // Message i gives S0 the volume VOLUME_BASE + i: it tells how far a connection got.
        const auto last_volume = static_cast<long long>(VOLUME_BASE + messages - 1);
        // Waits until at least `count` messages of the current connection are applied: for 1000,
        // until S0's volume is 100999 or more. After a reconnect it means this only once the old
        // volume is gone.
        auto reached = [&](std::size_t count) {
            return wait_until([&] { return client.volume_of("S0") >= static_cast<long long>(VOLUME_BASE + count - 1); },
                              std::chrono::seconds(600));
        };
        std::printf("QUIC feed memory: two connections of %zu messages of 50 rows (same symbols)\n", messages);
        std::printf("  %-44s RSS %7ld KiB\n", "before the client", rss_start);
        if (!reached(1000)) return 1;
        report("connection 1, after 1,000 messages");
        // The baseline is taken after 1,000 messages, so that start-up allocations and first-time
        // buffer growth don't count as growth per message.
        const std::size_t at_1000 = malloc_in_use();
        if (!reached(messages)) return 1;
        report("connection 1, after all messages (still open)");
        const std::size_t at_end = malloc_in_use();
        // Growth is spread over the messages after the baseline: with 100000 messages, 990000 more
        // bytes over 99000 messages print as 10. The subtraction is done in double because memory
        // in use may also have shrunk, which unsigned sizes could not show.
        std::printf("  growth on one connection: %.0f bytes per message\n",
                    (double(at_end) - double(at_1000)) / double(messages - 1000));
        if (!wait_until([&] { return !client.connected(); }, std::chrono::seconds(600))) return 1;
        report("connection 1 closed");
        // Connection 2 starts S0's volume again from the bottom.
        if (!wait_until([&] { return client.volume_of("S0") < last_volume; }, std::chrono::seconds(30))) return 1;
        // Valid only after the wait above: the state may still hold connection 1's final volume,
        // which would satisfy this check before connection 2 had sent anything.
        if (!reached(1000)) return 1;
        report("connection 2, after 1,000 messages");
        if (!reached(messages)) return 1;
        report("connection 2, after all messages (still open)");
        if (!wait_until([&] { return !client.connected(); }, std::chrono::seconds(600))) return 1;
        report("connection 2 closed");
        // Hands free heap pages back to the system. A drop in resident memory between the two last
        // reports is memory the allocator was keeping, not memory the client still used.
        malloc_trim(0);
        report("  the same after malloc_trim");
    }
    stop_server(server);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "throughput";
    std::size_t messages = mode == "memory" ? 100000 : 20000;
    std::size_t rows = 50;
    // Options come in name and value pairs after the mode. Unknown names and a last name without a
    // value are ignored; a value that is not a number reads as 0 and is refused below.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const std::size_t value = std::strtoull(argv[i + 1], nullptr, 10);
        if (name == "--messages") messages = value;
        else if (name == "--rows") rows = value;
    }
    // memory() divides by messages - 1000 and waits for message 1000, so it needs well over that
    // many. A message always has its first row, so zero rows could not be sent.
    if (rows == 0 || messages < 2000) {
        std::fprintf(stderr, "need --rows >= 1 and --messages >= 2000\n");
        return 2;
    }
    if (mode == "memory") return memory(messages);
    if (mode == "transport") return transport(messages, rows);
    if (mode == "throughput") return throughput(messages, rows);
    std::fprintf(stderr, "usage: quic_feed_bench throughput|transport|memory [--messages N] [--rows R]\n");
    return 2;
}
