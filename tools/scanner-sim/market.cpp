#include "market.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <unordered_set>

namespace sim {

// ---- random numbers ----------------------------------------------------------------------------

namespace {
std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

Rng::Rng(std::uint64_t seed) {
    for (auto& word : s_) word = splitmix(seed);
}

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

double Rng::uniform() { return double(next() >> 11) * 0x1.0p-53; }
double Rng::uniform(double low, double high) { return low + (high - low) * uniform(); }
std::size_t Rng::below(std::size_t bound) { return bound == 0 ? 0 : std::size_t(next() % bound); }
bool Rng::chance(double probability) { return uniform() < probability; }

// ---- JSON writing --------------------------------------------------------------------------------

namespace {

constexpr std::array<const char*, 12> SECTORS = {
    "Technology", "Healthcare",  "Financials",  "Energy",       "Industrials", "Consumer Discretionary",
    "Consumer Staples", "Utilities", "Real Estate", "Materials", "Communication Services", "Biotechnology"};

constexpr std::array<const char*, 32> NAME_WORDS = {
    "Acme",     "Global",   "Northern", "Pacific",  "Quantum",   "Blue",     "Summit",  "River",
    "Atlas",    "Pioneer",  "Vertex",   "Harbor",   "Silver",    "Orion",    "Cedar",   "Apex",
    "Société",  "Müller",   "Nordström", "Ørsted",  "Zürich",    "São Paulo", "Łódź",  "Café",
    "東京",      "Ελλάς",    "Crédit",   "Straße",   "\"Prime\"", "Back\\Slash", "Delta", "Fusion"};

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

void append_int(std::string& out, std::int64_t value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    out.append(buffer, end);
}

// Fixed decimals by integer arithmetic: several times faster than a general float formatter,
// which matters when the simulator feeds a client as fast as it can read.
void append_fixed(std::string& out, double value, int decimals) {
    static constexpr std::int64_t SCALE[] = {1, 10, 100, 1000, 10000};
    if (!std::isfinite(value) || std::fabs(value) > 1e15) {
        append_int(out, 0);
        return;
    }
    std::int64_t scaled = std::llround(value * double(SCALE[decimals]));
    if (scaled < 0) {
        out += '-';
        scaled = -scaled;
    }
    append_int(out, scaled / SCALE[decimals]);
    if (decimals == 0) return;
    out += '.';
    std::int64_t fraction = scaled % SCALE[decimals];
    char digits[8];
    for (int i = decimals - 1; i >= 0; --i) {
        digits[i] = char('0' + fraction % 10);
        fraction /= 10;
    }
    out.append(digits, std::size_t(decimals));
}

void append_price(std::string& out, double price) { append_fixed(out, price, price < 1.0 ? 4 : 2); }

double round_price(double price) {
    const double scale = price < 1.0 ? 10000.0 : 100.0;
    return std::max(std::round(price * scale) / scale, 0.0001);
}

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
    while (stocks_.size() < options.symbols) {
        // Short tickers first, then longer ones as the short ones run out.
        const std::size_t letters = 1 + std::min<std::size_t>(4, rng_.below(4) + stocks_.size() / 200000);
        std::string sym = make_ticker(rng_, letters);
        if (sym.rfind("BAD", 0) == 0 || !taken.insert(sym).second) continue;

        Stock stock;
        stock.sym = std::move(sym);
        if (!rng_.chance(0.03)) {
            stock.name = std::string(NAME_WORDS[rng_.below(NAME_WORDS.size())]) + " " +
                         NAME_WORDS[rng_.below(NAME_WORDS.size())] + " " + NAME_ENDINGS[rng_.below(NAME_ENDINGS.size())];
        }
        stock.sector = rng_.chance(0.03) ? -1 : int(rng_.below(SECTORS.size()));
        // Prices spread from pennies to hundreds of dollars.
        stock.prev = round_price(std::exp(rng_.uniform(std::log(0.2), std::log(800.0))));
        stock.open = round_price(stock.prev * (1.0 + rng_.uniform(-0.08, 0.10)));
        stock.last = stock.open;
        stock.hod = stock.open;
        stock.avg_vol = std::exp(rng_.uniform(std::log(5e4), std::log(5e7)));
        stock.vol = std::int64_t(stock.avg_vol * rng_.uniform(0.01, 0.2));
        stock.dvol = double(stock.vol) * stock.last;
        stock.tc = stock.vol / 150 + 1;
        stock.vpm = stock.vol / 60;
        stock.float_shares = std::round(stock.avg_vol * rng_.uniform(20, 400));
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
        if (stocks_[i].last > 0) traded.push_back(i);
    }
    for (std::size_t i = 0; i < traded.size() && afterhours_.size() < options.afterhours_rows; ++i) {
        std::swap(traded[i], traded[i + rng_.below(traded.size() - i)]);
        afterhours_.push_back(traded[i]);
        stocks_[traded[i]].ah_last = stocks_[traded[i]].last;
    }
}

void Market::step(Stock& stock) {
    if (stock.last <= 0) return;  // never traded stays never traded
    stock.last = round_price(stock.last * (1.0 + rng_.uniform(-0.004, 0.0042)));
    if (stock.last > stock.hod) {
        stock.hod = stock.last;
        ++stock.hodc;
    }
    const auto traded = std::int64_t(stock.avg_vol * rng_.uniform(0.0, 0.0004)) + 100;
    stock.vol += traded;
    stock.dvol += double(traded) * stock.last;
    stock.tc += traded / 150 + 1;
    stock.vpm = (stock.vpm * 9 + traded * 60) / 10;
}

void Market::append_row(std::string& out, const Stock& s) const {
    out += "{\"sym\":";
    append_escaped(out, s.sym);
    if (!s.name.empty()) {
        out += ",\"name\":";
        append_escaped(out, s.name);
    }
    out += ",\"last\":";
    append_price(out, s.last);
    if (s.has_chg && s.last > 0) {
        out += ",\"chg\":";
        append_fixed(out, (s.last - s.prev) / s.prev * 100.0, 2);
    }
    out += ",\"vol\":";
    append_int(out, s.vol);
    if (s.has_rvol) {
        out += ",\"rvol\":";
        append_fixed(out, double(s.vol) / s.avg_vol * 4.0, 2);
    }
    if (s.has_float) {
        out += ",\"float\":";
        append_fixed(out, s.float_shares, 0);
    }
    if (s.has_gap) {
        out += ",\"gap\":";
        append_fixed(out, (s.open - s.prev) / s.prev * 100.0, 2);
    }
    out += ",\"hod\":";
    append_price(out, s.hod);
    out += ",\"hodc\":";
    append_int(out, s.hodc);
    out += ",\"dvol\":";
    append_fixed(out, s.dvol, 2);
    if (s.has_mcap) {
        out += ",\"mcap\":";
        append_fixed(out, s.float_shares * 1.3 * std::max(s.last, s.prev), 0);
    }
    if (s.sector >= 0) {
        out += ",\"sector\":\"";
        out += SECTORS[std::size_t(s.sector)];
        out += '"';
    }
    out += ",\"tc\":";
    append_int(out, s.tc);
    out += ",\"vpm\":";
    append_int(out, s.vpm);
    out += '}';
}

std::string Market::snapshot() const {
    std::string out;
    out.reserve(64 + stocks_.size() * 280);
    out += "{\"type\":\"snapshot\",\"symbols\":[";
    for (std::size_t i = 0; i < stocks_.size(); ++i) {
        if (i) out += ',';
        append_row(out, stocks_[i]);
    }
    out += "]}";
    return out;
}

std::string Market::update(std::size_t rows) {
    std::string out;
    out.reserve(64 + rows * 280);
    out += "{\"type\":\"update\",\"symbols\":[";
    for (std::size_t i = 0; i < rows && !stocks_.empty(); ++i) {
        Stock& stock = stocks_[rng_.below(stocks_.size())];
        step(stock);
        if (i) out += ',';
        append_row(out, stock);
    }
    out += "]}";
    return out;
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
        lines.push_back({&stock, (stock.ah_last - stock.last) / stock.last * 100.0});
    }
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.chg > b.chg; });

    std::string out = "{\"type\":\"afterhours\",\"symbols\":[";
    bool first = true;
    for (const Line& line : lines) {
        if (!first) out += ',';
        first = false;
        const Stock& s = *line.stock;
        out += "{\"sym\":";
        append_escaped(out, s.sym);
        if (!s.name.empty()) {
            out += ",\"name\":";
            append_escaped(out, s.name);
        }
        out += ",\"last\":";
        append_price(out, s.ah_last);
        out += ",\"prev\":";
        append_price(out, s.last);
        out += ",\"chg\":";
        append_fixed(out, line.chg, 2);
        out += ",\"vol\":";
        append_int(out, s.ah_vol);
        out += ",\"dvol\":";
        append_fixed(out, double(s.ah_vol) * s.ah_last, 2);
        out += '}';
    }
    out += "]}";
    return out;
}

// ---- scenario messages ---------------------------------------------------------------------------

namespace {
// A complete row for `sym` with every required field.
std::string minimal_row(const std::string& sym) {
    return "{\"sym\":\"" + sym + "\",\"last\":1.5,\"vol\":100,\"hod\":1.5,\"hodc\":1,\"dvol\":150,\"tc\":3,\"vpm\":10}";
}
}  // namespace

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
    static const std::string message = "{\"type\":\"update\",\"symbols\":[" + minimal_row("PING") + "]}";
    return message;
}

std::string invalid_utf8_message() {
    return "{\"type\":\"update\",\"symbols\":[{\"sym\":\"BADUTF\",\"name\":\"\xC3\x28\",\"last\":1.5,\"vol\":100,"
           "\"hod\":1.5,\"hodc\":1,\"dvol\":150,\"tc\":3,\"vpm\":10}]}";
}

std::string good_after_invalid_message() {
    return "{\"type\":\"update\",\"symbols\":[" + minimal_row("GOODUTF") + "]}";
}

std::string huge_message(std::size_t bytes) {
    const std::string head = "{\"type\":\"update\",\"pad\":\"";
    const std::string tail = "\",\"symbols\":[" + minimal_row("HUGE") + "]}";
    const std::size_t fixed = head.size() + tail.size();
    std::string out;
    out.reserve(std::max(bytes, fixed));
    out += head;
    out.append(bytes > fixed ? bytes - fixed : 0, 'x');
    out += tail;
    return out;
}

}  // namespace sim
