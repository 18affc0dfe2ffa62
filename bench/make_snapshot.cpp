// Writes the benchmarks' reference snapshot: the simulator's synthetic market at a fixed seed,
// after a stretch of trading, as one snapshot message. A build step runs it, so the benchmarks
// read the same text on every machine and need nothing from outside the repository.
//
// make_snapshot OUTPUT SYMBOLS SEED

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string_view>

#include "market.h"

namespace {

// Updates of this many rows, this many times: each symbol moves about twenty steps, so prices
// have left their opening values, volumes have grown and some symbols have new highs.
constexpr std::size_t TRADING_UPDATES = 400;
constexpr std::size_t ROWS_PER_UPDATE = 500;

bool read_number(std::string_view text, std::uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
    sim::MarketOptions options;
    std::uint64_t symbols = 0;
    if (argc != 4 || !read_number(argv[2], symbols) || !read_number(argv[3], options.seed)) {
        std::fprintf(stderr, "usage: make_snapshot OUTPUT SYMBOLS SEED\n");
        return 2;
    }
    options.symbols = symbols;
    sim::Market market(options);
    for (std::size_t i = 0; i < TRADING_UPDATES; ++i) (void)market.update(ROWS_PER_UPDATE);
    const auto messages = market.snapshot(std::numeric_limits<std::size_t>::max());
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const std::string& text = messages.front().text;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
