// SipHash with its round counts as parameters: the published SipHash-2-4 vectors pin the
// structure (key bytes 0..15, message bytes 0..n-1); SipHash-1-3 values pin the variant the
// identity suffix uses (both keys zero, as the reference implementation gives them).

#include <cstdint>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "app/discovery/siphash.hpp"

namespace tavrolin::app {
namespace {

std::vector<std::uint8_t> counting_bytes(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

struct Vector {
    std::size_t length;
    std::uint64_t hash;
};

TEST(SipHash, MatchesThePublished24Vectors) {
    const SipKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
    for (const auto& [length, hash] : std::vector<Vector>{{0, 0x726fdb47dd0e0e31ULL},
                                                          {1, 0x74f839c593dc67fdULL},
                                                          {7, 0xab0200f58b01d137ULL},
                                                          {8, 0x93f5f5799a932462ULL},
                                                          {15, 0xa129ca6149be45e5ULL},  // the paper's example
                                                          {63, 0x958a324ceb064572ULL}}) {
        EXPECT_EQ(siphash(key, SipRounds{2, 4}, counting_bytes(length)), hash) << "length " << length;
    }
}

TEST(SipHash, MatchesReference13ValuesWithZeroKeys) {
    for (const auto& [length, hash] : std::vector<Vector>{{0, 0xd1fba762150c532cULL},
                                                          {1, 0x68a914128e01e473ULL},
                                                          {7, 0x2f098ab0c751325aULL},
                                                          {8, 0xead411e67ebe2eeaULL},
                                                          {15, 0xf30eb725bb91c9eaULL},
                                                          {16, 0x8972188433a5c5b7ULL}}) {
        const auto bytes = counting_bytes(length);
        EXPECT_EQ(siphash(SipKey{}, SipRounds{1, 3}, bytes), hash) << "length " << length;
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(siphash13_zero_key(text), hash) << "length " << length;
    }
}

}  // namespace
}  // namespace tavrolin::app
