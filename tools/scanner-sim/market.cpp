/*
 * Makes up a stock market from a seed and writes it as JSON messages. The constructor draws the
 * stocks and prepares the unchanging start of each one's row; update and afterhours then move some
 * of the figures and write them out, while snapshot writes them as they stand. The random draws
 * all come from one generator, so the same options and the same order of calls repeat the same
 * numbers. Rows go into buffers sized beforehand from an upper bound, which the unchecked writers
 * depend on. The fixed messages at the end do not use the market.
 */
#include "market.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>
#include <cmath>
#include <unordered_set>

namespace sim {

// ---- random numbers ----------------------------------------------------------------------------

namespace {
// SplitMix64: moves x on and returns a mixed copy of it, so repeated calls on one seed give
// unrelated words.
std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
// k must be between 1 and 63, because shifting a 64-bit value by 64 is undefined.
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

Rng::Rng(std::uint64_t seed) {
    // Seeding through the mixer gives even a seed of 0 a state that is not all zeros, from which
    // the generator could not leave.
    for (auto& word : s_) word = splitmix(seed);
}

// One step of xoshiro256**. The result and t are taken from the old state, and the exclusive-ors
// build on one another, so their order matters.
std::uint64_t Rng::next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

// The top 53 bits fill a double's precision exactly, giving a value from 0 up to but not including
// 1.
double Rng::uniform() { return double(next() >> 11) * 0x1.0p-53; }
double Rng::uniform(double low, double high) { return low + (high - low) * uniform(); }
// A bound of 0 returns 0 without a draw, so it does not shift the numbers that follow.
std::size_t Rng::below(std::size_t bound) { return bound == 0 ? 0 : std::size_t(next() % bound); }
// Uses one draw whatever the outcome. A probability of 0 does not come true and 1 does, since
// uniform() stays below 1.
bool Rng::chance(double probability) { return uniform() < probability; }

// ---- JSON writing --------------------------------------------------------------------------------

namespace {

// Stocks store an index into this table. A longer name has to fit in ROW_ROOM, and the names are
// written without escaping.
constexpr std::array<const char*, 12> SECTORS = {
    "Technology", "Healthcare",  "Financials",  "Energy",       "Industrials", "Consumer Discretionary",
    "Consumer Staples", "Utilities", "Real Estate", "Materials", "Communication Services", "Biotechnology"};

constexpr std::array<const char*, 24> NAME_WORDS = {
    "Acme",  "Global", "Northern", "Pacific", "Quantum", "Blue",  "Summit", "River",
    "Atlas", "Pioneer", "Vertex",  "Harbor",  "Silver",  "Orion", "Cedar",  "Apex",
    "Delta", "Fusion", "Granite",  "Beacon",  "Meridian", "Crest", "Falcon", "Nova"};

// Non-ASCII words and words that need JSON escapes, for some of the names.
constexpr std::array<const char*, 12> SPECIAL_WORDS = {"Société", "Müller", "Nordström", "Ørsted", "Zürich",
                                                       "São Paulo", "Łódź", "Café", "東京", "Ελλάς",
                                                       "\"Prime\"", "Back\\Slash"};

constexpr std::array<const char*, 8> NAME_ENDINGS = {"Inc.", "Corp.", "Holdings", "Ltd", "AG", "S.A.", "plc",
                                                     "Group"};

void append_escaped(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static constexpr char HEX[] = "0123456789abcdef";
                    out += "\\u00";
                    out += HEX[(c >> 4) & 0xF];
                    out += HEX[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// Writers into a buffer known to be large enough: the simulator may have to feed a client as
// fast as it reads, so rows are written without per-character checks.
char* write_raw(char* out, std::string_view text) {
    // No bounds check and no terminating zero: the caller provides the room and goes on writing at
    // the returned position.
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Builds the digits from the right, two at a time. 12345 yields "45", then "23", and the remaining
// 1 is written alone.
char* write_uint(char* out, std::uint64_t value) {
    static constexpr char PAIRS[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // The largest 64-bit value has 20 digits.
    char digits[20];
    char* end = digits + sizeof digits;
    char* p = end;
    while (value >= 100) {
        const auto pair = std::size_t(value % 100) * 2;
        value /= 100;
        *--p = PAIRS[pair + 1];
        *--p = PAIRS[pair];
    }
    // One or two digits are left here; zero takes the single-digit branch and gives "0".
    if (value >= 10) {
        *--p = PAIRS[value * 2 + 1];
        *--p = PAIRS[value * 2];
    } else {
        *--p = char('0' + value);
    }
    std::memcpy(out, p, std::size_t(end - p));
    return out + (end - p);
}

char* write_int(char* out, std::int64_t value) {
    if (value < 0) {
        *out++ = '-';
        // Negated as unsigned, because the smallest int64 has no positive counterpart and negating
        // it directly would overflow.
        return write_uint(out, std::uint64_t(0) - std::uint64_t(value));
    }
    return write_uint(out, std::uint64_t(value));
}

// Fixed decimals by integer arithmetic, rounded half away from zero.
char* write_fixed(char* out, double value, int decimals) {
    // Decimals must be from 0 to 4, the range of this table.
    static constexpr std::uint64_t SCALE[] = {1, 10, 100, 1000, 10000};
    // JSON has no infinity or NaN, so they become 0. The limit also keeps the scaled value in
    // range: 1e15 times 10000 is 1e19, and 64 unsigned bits hold about 1.8e19.
    if (!std::isfinite(value) || std::fabs(value) > 1e15) return write_raw(out, "0");
    if (value < 0) {
        *out++ = '-';
        value = -value;
    }
    // 3.14159 with two decimals becomes 314.659, cut to 314, which is then written as 3 and 14.
    const auto scaled = std::uint64_t(value * double(SCALE[decimals]) + 0.5);
    out = write_uint(out, scaled / SCALE[decimals]);
    if (decimals == 0) return out;
    *out++ = '.';
    std::uint64_t fraction = scaled % SCALE[decimals];
    // Fills a fixed number of places from the right, so leading zeros are kept: 1.05 has the
    // fraction 5, written as "05".
    for (int i = decimals - 1; i >= 0; --i) {
        out[i] = char('0' + fraction % 10);
        fraction /= 10;
    }
    return out + decimals;
}

// Shows the same number of decimals that round_price keeps.
char* write_price(char* out, double price) { return write_fixed(out, price, price < 1.0 ? 4 : 2); }

// Room for everything in a row after its head: eleven numbers of at most 24 characters and
// their keys, and the longest sector.
constexpr std::size_t ROW_ROOM = 512;
// Room for a list message's type and brackets.
constexpr std::size_t LIST_ROOM = 64;

// Four decimals below 1 and two from there up: 0.12346 becomes 0.1235 and 12.346 becomes 12.35.
// The lower bound keeps a traded price from reaching 0, which step takes to mean that the stock
// has not traded.
double round_price(double price) {
    const double scale = price < 1.0 ? 10000.0 : 100.0;
    return std::max(std::round(price * scale) / scale, 0.0001);
}

// May repeat an earlier ticker; the constructor draws again when it does.
std::string make_ticker(Rng& rng, std::size_t letters) {
    std::string sym;
    for (std::size_t i = 0; i < letters; ++i) sym += char('A' + rng.below(26));
    return sym;
}

}  // namespace

// ---- the market ----------------------------------------------------------------------------------

Market::Market(const MarketOptions& options) : rng_(options.seed) {
    std::unordered_set<std::string> taken;
    // Names the scenario messages use are kept out of the market.
    for (const char* reserved : {"PING", "HUGE", "GOODUTF", "BADUTF"}) taken.insert(reserved);
    stocks_.reserve(options.symbols);
    // Runs until enough different tickers are found, so the number asked for must stay well below
    // the number of tickers of up to five letters.
    while (stocks_.size() < options.symbols) {
        // Short tickers first, then longer ones as the short ones run out.
        const std::size_t letters = 1 + std::min<std::size_t>(4, rng_.below(4) + stocks_.size() / 200000);
        std::string sym = make_ticker(rng_, letters);
        // Tickers beginning with BAD are left to the malformed messages below, so such a symbol
        // cannot come from the market. A rejected draw goes round again.
        if (sym.rfind("BAD", 0) == 0 || !taken.insert(sym).second) continue;

        Stock stock;
        stock.sym = std::move(sym);
        // About 3 in 100 stocks have no name, and their rows leave the key out.
        if (!rng_.chance(0.03)) {
            const char* first = rng_.chance(0.1) ? SPECIAL_WORDS[rng_.below(SPECIAL_WORDS.size())]
                                                 : NAME_WORDS[rng_.below(NAME_WORDS.size())];
            stock.name = std::string(first) + " " + NAME_WORDS[rng_.below(NAME_WORDS.size())] + " " +
                         NAME_ENDINGS[rng_.below(NAME_ENDINGS.size())];
        }
        // -1 stands for no sector, which write_row leaves out.
        stock.sector = rng_.chance(0.03) ? -1 : int(rng_.below(SECTORS.size()));
        // An object left open on purpose: the row writers append the changing fields and the
        // closing brace. Escaping is thus done once per stock and not once per message.
        stock.head = "{\"sym\":";
        append_escaped(stock.head, stock.sym);
        if (!stock.name.empty()) {
            stock.head += ",\"name\":";
            append_escaped(stock.head, stock.name);
        }
        // Prices spread from pennies to hundreds of dollars.
        stock.prev = round_price(std::exp(rng_.uniform(std::log(0.2), std::log(800.0))));
        stock.open = round_price(stock.prev * (1.0 + rng_.uniform(-0.08, 0.10)));
        stock.last = stock.open;
        stock.hod = stock.open;
        stock.avg_vol = std::exp(rng_.uniform(std::log(5e4), std::log(5e7)));
        stock.vol = std::int64_t(stock.avg_vol * rng_.uniform(0.01, 0.2));
        stock.dvol = double(stock.vol) * stock.last;
        // Counts one trade per 150 shares; the extra 1 keeps the count above zero.
        stock.tc = stock.vol / 150 + 1;
        stock.vpm = stock.vol / 60;
        stock.float_shares = std::round(stock.avg_vol * rng_.uniform(20, 400));
        // Decided once per stock, so a stock that lacks one of these fields lacks it in each
        // regular row.
        stock.has_chg = !rng_.chance(0.04);
        stock.has_gap = !rng_.chance(0.06);
        stock.has_rvol = !rng_.chance(0.05);
        stock.has_float = !rng_.chance(0.05);
        stock.has_mcap = !rng_.chance(0.05);
        // A few have not traded at all today.
        if (rng_.chance(0.005)) stock.last = 0;
        stocks_.push_back(std::move(stock));
    }

    // The after-hours traders: a random choice among the symbols that traded today.
    std::vector<std::size_t> traded;
    for (std::size_t i = 0; i < stocks_.size(); ++i) {
        // Stocks without a price are kept out, because afterhours divides by last.
        if (stocks_[i].last > 0) traded.push_back(i);
    }
    for (std::size_t i = 0; i < traded.size() && afterhours_.size() < options.afterhours_rows; ++i) {
        // A partial shuffle: a random one of the remaining entries moves to position i, so no
        // stock is chosen twice and the loop can stop as soon as there are enough.
        std::swap(traded[i], traded[i + rng_.below(traded.size() - i)]);
        afterhours_.push_back(traded[i]);
        // After-hours trading starts from the regular price.
        stocks_[traded[i]].ah_last = stocks_[traded[i]].last;
    }
}

// Moves one stock by a small random amount. The range reaches slightly further up than down, so
// prices drift upward over a long run.
void Market::step(Stock& stock) {
    if (stock.last <= 0) return;  // never traded stays never traded
    stock.last = round_price(stock.last * (1.0 + rng_.uniform(-0.004, 0.0042)));
    // The high only rises, and hodc counts how often it did.
    if (stock.last > stock.hod) {
        stock.hod = stock.last;
        ++stock.hodc;
    }
    // At least 100 shares, so the volume grows with each step.
    const auto traded = std::int64_t(stock.avg_vol * rng_.uniform(0.0, 0.0004)) + 100;
    stock.vol += traded;
    stock.dvol += double(traded) * stock.last;
    stock.tc += traded / 150 + 1;
    // A running average that gives the new rate a tenth of the weight: with 100 before and 200
    // shares traded, (900 + 12000) / 10 is 1290.
    stock.vpm = (stock.vpm * 9 + traded * 60) / 10;
}

// Writes at most the head plus ROW_ROOM characters, which the callers reserve. A new field here
// needs that bound checked again.
char* Market::write_row(char* out, const Stock& s) const {
    out = write_raw(out, s.head);
    out = write_raw(out, ",\"last\":");
    out = write_price(out, s.last);
    // Without a trade today there is no change to give, whatever the flag says. Otherwise 10.50
    // after 10.00 gives 5.00.
    if (s.has_chg && s.last > 0) {
        out = write_raw(out, ",\"chg\":");
        out = write_fixed(out, (s.last - s.prev) / s.prev * 100.0, 2);
    }
    out = write_raw(out, ",\"vol\":");
    out = write_int(out, s.vol);
    if (s.has_rvol) {
        out = write_raw(out, ",\"rvol\":");
        out = write_fixed(out, double(s.vol) / s.avg_vol * 4.0, 2);
    }
    if (s.has_float) {
        out = write_raw(out, ",\"float\":");
        out = write_fixed(out, s.float_shares, 0);
    }
    if (s.has_gap) {
        out = write_raw(out, ",\"gap\":");
        out = write_fixed(out, (s.open - s.prev) / s.prev * 100.0, 2);
    }
    out = write_raw(out, ",\"hod\":");
    out = write_price(out, s.hod);
    out = write_raw(out, ",\"hodc\":");
    out = write_uint(out, s.hodc);
    out = write_raw(out, ",\"dvol\":");
    out = write_fixed(out, s.dvol, 2);
    if (s.has_mcap) {
        out = write_raw(out, ",\"mcap\":");
        // The larger of the two prices is used, so a stock that has not traded, with last at 0,
        // still gets a value from prev.
        out = write_fixed(out, s.float_shares * 1.3 * std::max(s.last, s.prev), 0);
    }
    if (s.sector >= 0) {
        out = write_raw(out, ",\"sector\":\"");
        out = write_raw(out, SECTORS[std::size_t(s.sector)]);
        *out++ = '"';
    }
    out = write_raw(out, ",\"tc\":");
    out = write_int(out, s.tc);
    out = write_raw(out, ",\"vpm\":");
    out = write_int(out, s.vpm);
    *out++ = '}';
    return out;
}

// Allocates the upper bound, writes without checks, then cuts the text to what was used. The 1
// added per row is for its comma.
std::string Market::list_message(const char* type, const std::vector<const Stock*>& rows) const {
    // The fixed parts take 24 characters, which leaves 40 for the type.
    std::size_t room = LIST_ROOM;
    for (const Stock* stock : rows) room += stock->head.size() + ROW_ROOM + 1;
    std::string text(room, '\0');
    char* out = text.data();
    out = write_raw(out, "{\"type\":\"");
    out = write_raw(out, type);
    out = write_raw(out, "\",\"symbols\":[");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) *out++ = ',';
        out = write_row(out, *rows[i]);
    }
    out = write_raw(out, "]}");
    text.resize(std::size_t(out - text.data()));
    return text;
}

// Regular volume only; after-hours shares are counted apart in ah_vol.
std::int64_t Market::total_volume() const {
    std::int64_t total = 0;
    for (const Stock& stock : stocks_) total += stock.vol;
    return total;
}

// Splits the market over as many messages as the limit demands: the first has the type "snapshot",
// the later ones "update".
std::vector<Market::Message> Market::snapshot(std::size_t max_message_bytes) const {
    std::vector<Message> messages;
    std::vector<const Stock*> rows;
    std::size_t room = 0;  // list_message's room for `rows`, at least what it writes
    const auto close_message = [&] {
        messages.push_back(Message{list_message(messages.empty() ? "snapshot" : "update", rows), rows.size()});
        rows.clear();
        room = 0;
    };
    for (const Stock& stock : stocks_) {
        // An upper bound, so messages of several rows stay within the limit. With heads of 40
        // characters a row counts 553; under a limit of 2000 three rows make 1723 and a fourth
        // would make 2276, so it opens the next message.
        const std::size_t row_room = stock.head.size() + ROW_ROOM + 1;
        // A message holds at least one row, whatever its length.
        if (!rows.empty() && LIST_ROOM + room + row_room > max_message_bytes) close_message();
        rows.push_back(&stock);
        room += row_room;
    }
    // Closes the last message, and gives an empty market one snapshot with no rows.
    if (!rows.empty() || messages.empty()) close_message();
    return messages;
}

std::string Market::update(std::size_t count) {
    std::vector<const Stock*> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count && !stocks_.empty(); ++i) {
        // Drawn with replacement, so a stock can appear twice. Rows are written after all the
        // steps, so both copies then show the final figures.
        Stock& stock = stocks_[rng_.below(stocks_.size())];
        step(stock);
        rows.push_back(&stock);
    }
    return list_message("update", rows);
}

std::string Market::afterhours() {
    struct Line {
        const Stock* stock;
        double chg;
    };
    std::vector<Line> lines;
    for (std::size_t index : afterhours_) {
        Stock& stock = stocks_[index];
        stock.ah_last = round_price(stock.ah_last * (1.0 + rng_.uniform(-0.01, 0.015)));
        stock.ah_vol += std::int64_t(stock.avg_vol * rng_.uniform(0.0, 0.001)) + 100;
        // The change is measured against the regular price. It cannot divide by zero: the
        // constructor chose stocks with a price, and round_price keeps them above 0.
        lines.push_back({&stock, (stock.ah_last - stock.last) / stock.last * 100.0});
    }
    // Largest gain first; the order among equal gains is not defined.
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.chg > b.chg; });

    std::string text(64 + lines.size() * (ROW_ROOM + 128), '\0');
    // The fixed share per row does not cover the heads, whose lengths differ, so they are added
    // here.
    for (const Line& line : lines) text.resize(text.size() + line.stock->head.size());
    // Taken after the last growth, since resizing may move the buffer.
    char* out = text.data();
    out = write_raw(out, "{\"type\":\"afterhours\",\"symbols\":[");
    bool first = true;
    for (const Line& line : lines) {
        if (!first) *out++ = ',';
        first = false;
        const Stock& s = *line.stock;
        out = write_raw(out, s.head);
        out = write_raw(out, ",\"last\":");
        out = write_price(out, s.ah_last);
        out = write_raw(out, ",\"prev\":");
        // In this message prev is the regular price, not the previous day's close that the other
        // rows are compared with.
        out = write_price(out, s.last);
        out = write_raw(out, ",\"chg\":");
        out = write_fixed(out, line.chg, 2);
        out = write_raw(out, ",\"vol\":");
        out = write_int(out, s.ah_vol);
        out = write_raw(out, ",\"dvol\":");
        out = write_fixed(out, double(s.ah_vol) * s.ah_last, 2);
        *out++ = '}';
    }
    out = write_raw(out, "]}");
    text.resize(std::size_t(out - text.data()));
    return text;
}

// ---- scenario messages ---------------------------------------------------------------------------

namespace {
// A complete row for `sym` with every required field.
std::string minimal_row(const std::string& sym) {
    // The symbol is inserted without escaping, so it must not contain quotes or backslashes.
    return "{\"sym\":\"" + sym + "\",\"last\":1.5,\"vol\":100,\"hod\":1.5,\"hodc\":1,\"dvol\":150,\"tc\":3,\"vpm\":10}";
}
}  // namespace

// Each entry is wrong in its own way, from text that is not JSON to a missing field, a quoted
// number, a negative count and an empty message. BADOK is a complete row beside a broken one, so
// it shows whether rows of a rejected message are kept.
const std::vector<std::string>& malformed_messages() {
    static const std::vector<std::string> messages = {
        "not json at all",
        "{\"type\":\"update\",\"symbols\":[" + minimal_row("BADTRUNC"),
        "{\"type\":\"Update\",\"symbols\":[" + minimal_row("BADCASE") + "]}",
        "{\"type\":\"update\",\"symbols\":[" + minimal_row("BADTRAIL") + "]} {}",
        "{\"type\":\"update\",\"symbols\":[{\"sym\":\"BADNOLAST\",\"vol\":1,\"hod\":1,\"hodc\":1,\"dvol\":1,"
        "\"tc\":1,\"vpm\":1}]}",
        "{\"type\":\"update\",\"symbols\":[" + minimal_row("BADOK") +
            ",{\"sym\":\"BADQUOTED\",\"last\":\"1.0\",\"vol\":1,\"hod\":1,\"hodc\":1,\"dvol\":1,\"tc\":1,\"vpm\":1}]}",
        "{\"type\":\"update\",\"symbols\":[{\"sym\":\"BADFRACTION\",\"last\":1,\"vol\":1.0,\"hod\":1,\"hodc\":1,"
        "\"dvol\":1,\"tc\":1,\"vpm\":1}]}",
        "{\"type\":\"update\",\"symbols\":[{\"sym\":\"BADHODC\",\"last\":1,\"vol\":1,\"hod\":1,\"hodc\":-1,"
        "\"dvol\":1,\"tc\":1,\"vpm\":1}]}",
        "{\"type\":\"snapshot\"}",
        "[\"update\"]",
        "",
    };
    return messages;
}

const std::string& ping_payload_message() {
    // PING is reserved in the constructor, so a row with this symbol comes from here and not from
    // the market.
    static const std::string message = "{\"type\":\"update\",\"symbols\":[" + minimal_row("PING") + "]}";
    return message;
}

std::string invalid_utf8_message() {
    // The byte C3 opens a two-byte UTF-8 sequence, but 28 is a plain "(" and cannot continue it.
    // Apart from that the message is complete.
    return "{\"type\":\"update\",\"symbols\":[{\"sym\":\"BADUTF\",\"name\":\"\xC3\x28\",\"last\":1.5,\"vol\":100,"
           "\"hod\":1.5,\"hodc\":1,\"dvol\":150,\"tc\":3,\"vpm\":10}]}";
}

std::string good_after_invalid_message() {
    return "{\"type\":\"update\",\"symbols\":[" + minimal_row("GOODUTF") + "]}";
}

// Pads a valid message to exactly the requested size: if the fixed parts take 120 bytes, 1000
// bytes need 880 of padding. A request below the fixed size returns the message without padding.
std::string huge_message(std::size_t bytes) {
    const std::string head = "{\"type\":\"update\",\"pad\":\"";
    const std::string tail = "\",\"symbols\":[" + minimal_row("HUGE") + "]}";
    const std::size_t fixed = head.size() + tail.size();
    std::string out;
    out.reserve(std::max(bytes, fixed));
    out += head;
    // The comparison comes first because the unsigned subtraction would wrap around to a huge
    // length.
    out.append(bytes > fixed ? bytes - fixed : 0, 'x');
    out += tail;
    return out;
}

}  // namespace sim
