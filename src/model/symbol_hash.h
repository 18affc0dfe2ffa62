#pragma once
// The hash of the symbol map, keyed afresh for every run of the program.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace model {

// SipHash-1-3 under a random 128-bit key drawn once per process: the feed cannot predict
// where a symbol lands, so it cannot force long collision chains (which would be walked
// while the state's lock is held), and the map's iteration order differs from run to run.
struct SymbolHash {
    // Not noexcept on purpose: the standard library then keeps each entry's hash in its node,
    // so a rehash or a merge does not compute it again.
    std::size_t operator()(std::string_view text) const;
};

namespace detail {

// SipHash with `c` compression and `d` finalisation rounds under the key (k0, k1).
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::string_view data, int c, int d);

}  // namespace detail
}  // namespace model
