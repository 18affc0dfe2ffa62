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
    // SipHash output is already well mixed: the flat map need not mix it again.
    using is_avalanching = void;
    // Lookups by std::string_view need no std::string made for them.
    using is_transparent = void;

    std::size_t operator()(std::string_view text) const;
};

namespace detail {

// SipHash with `c` compression and `d` finalisation rounds under the key (k0, k1).
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::string_view data, int c, int d);

}  // namespace detail
}  // namespace model
