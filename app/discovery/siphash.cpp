/*
 * Computes a 64-bit keyed hash of a byte string. The key seeds four state words, each 8-byte block
 * is mixed in, then a closing word and the final rounds, and the four words are folded into one.
 * The round counts come from the caller, so one routine serves every variant.
 */
#include "app/discovery/siphash.hpp"

#include <bit>

namespace tavrolin::app {
namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        // Each statement uses what the previous one changed, so reordering them gives a different
        // hash.
        v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
        v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
    }

    void rounds(int count) {
        for (int i = 0; i < count; ++i) round();
    }
};

std::uint64_t load_little_endian(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t word = 0;
    // Widened before shifting, since a promoted int could not be shifted by up to 56 bits. Bytes
    // 01 02 give 0x0201 on every platform.
    for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
    return word;
}

}  // namespace

std::uint64_t siphash(SipKey key, SipRounds rounds, std::span<const std::uint8_t> message) {
    SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
               key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};

    // For 20 bytes this is 16, leaving 4 for the last word; for 16 bytes nothing is left and the
    // last word holds only the length.
    const std::size_t whole = message.size() - message.size() % 8;
    for (std::size_t offset = 0; offset < whole; offset += 8) {
        const std::uint64_t word = load_little_endian(message.data() + offset, 8);
        s.v3 ^= word;
        s.rounds(rounds.compression);
        s.v0 ^= word;
    }

    // The last word carries the remaining bytes and, in its top byte, the length modulo 256.
    const std::uint64_t last = load_little_endian(message.data() + whole, message.size() - whole) |
                               (std::uint64_t{message.size() & 0xff} << 56);
    s.v3 ^= last;
    s.rounds(rounds.compression);
    s.v0 ^= last;

    s.v2 ^= 0xff;
    s.rounds(rounds.finalization);
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t siphash13_zero_key(std::string_view message) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
    return siphash(SipKey{}, SipRounds{1, 3}, {bytes, message.size()});
}

}  // namespace tavrolin::app
