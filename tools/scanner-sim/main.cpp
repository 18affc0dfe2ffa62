// scanner-sim: a local scanner service for trying and testing the client.
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "market.h"
#include "options.h"
#include "output.h"
#include "quic_server.h"
#include "replay.h"
#include "ws_server.h"

namespace {

std::string describe_endpoint(const boost::asio::ip::tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    // The brackets keep the colons of an IPv6 address apart from the port, as in "[::1]:8080".
    const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

std::string describe_endpoint(const boost::asio::ip::udp::endpoint& endpoint) {
    return describe_endpoint(boost::asio::ip::tcp::endpoint(endpoint.address(), endpoint.port()));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    auto parsed = sim::parse_sim_args(words);
    if (const auto* done = std::get_if<cli::Exit>(&parsed)) {
        std::fputs(done->stdout_text.c_str(), stdout);
        std::fputs(done->stderr_text.c_str(), stderr);
        return done->status;
    }
    // Both references point into parsed, which therefore has to live as long as the servers use
    // the options.
    const sim::SimOptions& options = std::get<sim::SimCommandLine>(parsed).options;
    const sim::QuicOptions& quic = std::get<sim::SimCommandLine>(parsed).quic;
    // Stays empty without a replay file, and is handed to both servers either way.
    sim::Replay replay;
    if (!options.replay_file.empty()) {
        auto loaded = sim::load_replay(options.replay_file, options.speed);
        if (!loaded) {
            std::fprintf(stderr, "scanner-sim: --replay: %s\n", loaded.error().description.c_str());
            // Bad input ends with 2, while a server that cannot start ends with 1.
            return 2;
        }
        replay = std::move(loaded.value());
    }
    // Without this, writing to a connection that the client has closed could kill the process; now
    // the write returns an error instead. Set before the first server starts.
    std::signal(SIGPIPE, SIG_IGN);

    // The market outlives the context: connections still pending when the context goes refer to it.
    sim::Market market(sim::MarketOptions{options.symbols, 40, options.seed});
    // Only this thread runs the context, so handlers do not overlap and the market can be shared
    // without a lock.
    boost::asio::io_context context(1);

    auto ws = sim::start_ws_server(context, market, options, replay);
    if (!ws) {
        std::fprintf(stderr, "scanner-sim: %s\n", ws.error().description.c_str());
        return 1;
    }
    // Prints the endpoint the server returned rather than the one in the options.
    sim::print_line(std::string("listening ") + (options.cert_file.empty() ? "ws " : "wss ") + describe_endpoint(*ws));
    if (quic.port) {
        auto served = sim::start_quic_server(context, market, options, quic, replay);
        if (!served) {
            std::fprintf(stderr, "scanner-sim: %s\n", served.error().description.c_str());
            return 1;
        }
        sim::print_line("listening quic " + describe_endpoint(*served));
    }

    boost::asio::signal_set signals(context, SIGINT, SIGTERM);
    // Stopping the context lets run() return, so an interrupt ends the simulator with status 0.
    // The pending wait also keeps run() from returning while nothing else is going on.
    signals.async_wait([&context](const boost::system::error_code&, int) { context.stop(); });
    context.run();
    return 0;
}
