/*
 * Writes and parses the fixed header of the probe's datagrams, and finds a profile by its name.
 * Integers are moved byte by byte, most significant first, so neither the host's byte order nor
 * the buffer's alignment matters. The writer and the parser repeat the same offsets, which must
 * change together.
 */
#include "app/realtime/realtime_packet.hpp"

#include <algorithm>

namespace tavrolin::app {
namespace {

constexpr std::array<std::uint8_t, 4> MAGIC = {'T', 'V', 'R', 'T'};

template <class Unsigned>
void put(std::span<std::uint8_t> out, std::size_t offset, Unsigned value) {
    // For a 32-bit value the shifts are 24, 16, 8 and 0, so 0x01020304 is stored as 01 02 03 04.
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i)
        out[offset + i] = static_cast<std::uint8_t>(value >> (8 * (sizeof(Unsigned) - 1 - i)));
}

template <class Unsigned>
Unsigned get(std::span<const std::uint8_t> in, std::size_t offset) {
    Unsigned value = 0;
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i) value = static_cast<Unsigned>((value << 8) | in[offset + i]);
    return value;
}

}  // namespace

std::optional<RealtimeProfile> realtime_profile_named(std::string_view name) {
    if (name == CALL_PROFILE.name) return CALL_PROFILE;
    if (name == GAME_PROFILE.name) return GAME_PROFILE;
    return std::nullopt;
}

void write_realtime_header(std::span<std::uint8_t> datagram, const RealtimePacket& packet) {
    std::copy(MAGIC.begin(), MAGIC.end(), datagram.begin());
    datagram[4] = REALTIME_FORMAT_VERSION;
    datagram[5] = static_cast<std::uint8_t>(packet.period);
    put<std::uint64_t>(datagram, 6, packet.token);
    put<std::uint32_t>(datagram, 14, packet.sequence);
    // The signed time travels as its bit pattern and is cast back on arrival. It ends at 18 + 8 =
    // 26, the header size.
    put<std::uint64_t>(datagram, 18, static_cast<std::uint64_t>(packet.sent_us));
}

std::optional<RealtimePacket> parse_realtime_packet(std::span<const std::uint8_t> datagram) {
    // Must come first, since the reads below do not check bounds.
    if (datagram.size() < REALTIME_HEADER_SIZE || datagram.size() > REALTIME_MAX_DATAGRAM) return std::nullopt;
    if (!std::equal(MAGIC.begin(), MAGIC.end(), datagram.begin())) return std::nullopt;
    if (datagram[4] != REALTIME_FORMAT_VERSION) return std::nullopt;
    // Checked before the cast because receivers use the period as an array index.
    if (datagram[5] >= REALTIME_PERIOD_COUNT) return std::nullopt;
    RealtimePacket packet;
    packet.period = static_cast<RealtimePeriod>(datagram[5]);
    packet.token = get<std::uint64_t>(datagram, 6);
    packet.sequence = get<std::uint32_t>(datagram, 14);
    packet.sent_us = static_cast<std::int64_t>(get<std::uint64_t>(datagram, 18));
    return packet;
}

}  // namespace tavrolin::app
