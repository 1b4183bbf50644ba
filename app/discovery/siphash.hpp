#pragma once
// SipHash with the round counts as parameters: the published 2-4 vectors pin the structure, and
// the identity suffix uses the 1-3 variant.

#include <cstdint>
#include <span>
#include <string_view>

namespace tavrolin::app {

struct SipKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

struct SipRounds {
    int compression = 2;   // c: rounds per 8-byte message word
    int finalization = 4;  // d: rounds after the last word
};

std::uint64_t siphash(SipKey key, SipRounds rounds, std::span<const std::uint8_t> message);

// SipHash-1-3 with both keys zero, over the bytes of `message`.
std::uint64_t siphash13_zero_key(std::string_view message);

}  // namespace tavrolin::app
