/*
 * Hashes a text to 64 bits. Its bytes are mixed into four state words in blocks of eight, then a
 * last block adds the tail and length, and closing rounds precede the fold into one word. The
 * first call draws the key that later calls share.
 */
#include "model/symbol_hash.h"

#include <chrono>
#include <cstring>
#include <random>

namespace model {
namespace {

struct Key {
    std::uint64_t k0;
    std::uint64_t k1;
};

Key random_key() {
    std::uint64_t words[2] = {0, 0};
    try {
        std::random_device device;
        // Each draw gives 32 bits, so two fill a word.
        for (std::uint64_t& word : words) word = (std::uint64_t{device()} << 32) ^ device();
    } catch (...) {
        // No entropy source: the clock still differs from run to run.
        const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        // Both words are overwritten, so a draw that failed halfway leaves nothing behind.
        words[0] = now * 0x9e3779b97f4a7c15u;
        words[1] = ~now * 0xc2b2ae3d27d4eb4fu;
    }
    return {words[0], words[1]};
}

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }

    void compress(std::uint64_t m, int rounds) {
        v3 ^= m;
        for (int i = 0; i < rounds; ++i) round();
        v0 ^= m;
    }
};

// n is at most 8; bytes 0x41 0x42 give 0x4241, and n = 0 gives 0.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{p[i]} << (8 * i);
    return m;
}

}  // namespace

namespace detail {

std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::string_view data, int c, int d) {
    SipState s{k0 ^ 0x736f6d6570736575u, k1 ^ 0x646f72616e646f6du, k0 ^ 0x6c7967656e657261u,
               k1 ^ 0x7465646279746573u};
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t whole = data.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le(p + i, 8), c);
    // The tail has at most 7 bytes, leaving the top byte for the length: 11 bytes leave 3 here, 16
    // leave none.
    s.compress(load_le(p + whole, data.size() - whole) | (std::uint64_t{data.size() & 0xff} << 56), c);
    s.v2 ^= 0xff;
    for (int i = 0; i < d; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace detail

std::size_t SymbolHash::operator()(std::string_view text) const {
    // Must not change while a map holds entries, or lookups would miss them.
    static const Key key = random_key();
    return static_cast<std::size_t>(detail::siphash(key.k0, key.k1, text, 1, 3));
}

}  // namespace model
