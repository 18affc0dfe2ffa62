// The symbol map's keyed hash.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "model/symbol_hash.h"

namespace model {
namespace {

TEST(SymbolHash, SipHashReferenceVectors) {
    // The reference vectors of SipHash-2-4 under the key 00 01 .. 0f.
    const std::uint64_t k0 = 0x0706050403020100u, k1 = 0x0f0e0d0c0b0a0908u;
    std::string message;
    EXPECT_EQ(detail::siphash(k0, k1, message, 2, 4), 0x726fdb47dd0e0e31u);
    for (char c = 0; c < 15; ++c) message += c;
    EXPECT_EQ(detail::siphash(k0, k1, message, 2, 4), 0xa129ca6149be45e5u);
}

TEST(SymbolHash, StableWithinARunAndSpread) {
    const SymbolHash hash;
    EXPECT_EQ(hash("AAPL"), hash(std::string("AAPL")));
    std::set<std::size_t> values;
    for (int i = 0; i < 10000; ++i) values.insert(hash("S" + std::to_string(i)));
    EXPECT_EQ(values.size(), 10000u);
}

}  // namespace
}  // namespace model
