#pragma once
// A synthetic market: symbols whose prices walk at random, and the feed message texts about it.
// Independent of any transport, so every server of the simulator can share one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// A small, fast generator (xoshiro256**); the market needs speed, not quality.
class Rng {
public:
    explicit Rng(std::uint64_t seed);
    std::uint64_t next();
    double uniform();                                     // [0, 1)
    double uniform(double low, double high);              // [low, high)
    std::size_t below(std::size_t bound);                 // [0, bound)
    bool chance(double probability);

private:
    std::uint64_t s_[4];
};

struct MarketOptions {
    std::size_t symbols = 3000;
    std::size_t afterhours_rows = 40;
    std::uint64_t seed = 1;
};

// Not thread-safe: one thread (or one strand) uses a market.
class Market {
public:
    explicit Market(const MarketOptions& options);

    std::size_t size() const { return stocks_.size(); }
    const std::string& symbol(std::size_t index) const { return stocks_[index].sym; }
    // Sum of every symbol's volume as it stands: what a client that applied every message of
    // one connection (without --pregenerate) holds.
    std::int64_t total_volume() const;

    struct Message {
        std::string text;
        std::size_t rows = 0;
    };
    // {"type":"snapshot","symbols":[every row]}, when it is at most `max_message_bytes` long.
    // Otherwise the snapshot holds the first rows that fit and updates of at most that length
    // follow with the rest, in order, so that a client that refuses longer messages gets them all.
    std::vector<Message> snapshot(std::size_t max_message_bytes) const;
    // Moves `rows` symbols picked at random a step on and lists them in an update.
    std::string update(std::size_t rows);
    // Moves the after-hours prices a step on and lists the gainers, best first.
    std::string afterhours();

private:
    struct Stock {
        std::string sym;
        std::string name;   // empty: sent without "name"
        int sector = -1;    // -1: sent without "sector"
        std::string head;   // the row's unchanging start, escaped: {"sym":...,"name":...
        double prev = 0;    // previous close
        double open = 0;
        double last = 0;    // 0 for a few that have not traded
        double hod = 0;
        std::uint32_t hodc = 0;
        std::int64_t vol = 0;
        double dvol = 0;
        std::int64_t tc = 0;
        std::int64_t vpm = 0;
        double avg_vol = 0;   // for the relative volume
        double float_shares = 0;
        double ah_last = 0;   // after-hours price
        std::int64_t ah_vol = 0;
        bool has_chg = true;
        bool has_gap = true;
        bool has_rvol = true;
        bool has_float = true;
        bool has_mcap = true;
    };

    void step(Stock& stock);
    // Writes one row at `out`, which has room for ROW_ROOM plus the row's head; returns the end.
    char* write_row(char* out, const Stock& stock) const;
    std::string list_message(const char* type, const std::vector<const Stock*>& rows) const;

    std::vector<Stock> stocks_;
    std::vector<std::size_t> afterhours_;  // indexes of the symbols trading after hours
    mutable Rng rng_;
};

// Texts that are not valid feed messages (each names a symbol starting with "BAD" if it names one).
const std::vector<std::string>& malformed_messages();

// A valid update of one row for the symbol "PING", short enough to be a ping payload (<= 125 bytes).
const std::string& ping_payload_message();

// An update for "BADUTF" whose name is not UTF-8 (to be sent as a binary message), and a good
// update for "GOODUTF" to follow it.
std::string invalid_utf8_message();
std::string good_after_invalid_message();

// A valid update of one row ("HUGE") padded with an ignored member to `bytes` bytes (at least
// the size of the unpadded message).
std::string huge_message(std::size_t bytes);

}  // namespace sim
