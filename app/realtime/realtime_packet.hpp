#pragma once
// The datagrams of the real-time probe on UDP 15201, in both directions: a fixed header in network
// byte order, then zeros up to the profile's payload size.
//
//   offset  size  field
//   0       4     "TVRT"
//   4       1     format version (1)
//   5       1     period: 0 idle, 1 upload, 2 download, 3 both
//   6       8     the test's token, as the server handed it out
//   14      4     sequence within the period, from 0
//   18      8     the sender's clock when it left, microseconds (signed)

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tavrolin::app {

inline constexpr std::size_t REALTIME_HEADER_SIZE = 26;
inline constexpr std::uint8_t REALTIME_FORMAT_VERSION = 1;
// Larger than any profile's payload; a datagram beyond it is not one of ours.
inline constexpr std::size_t REALTIME_MAX_DATAGRAM = 512;

enum class RealtimePeriod : std::uint8_t { Idle = 0, Upload = 1, Download = 2, Both = 3 };
inline constexpr std::size_t REALTIME_PERIOD_COUNT = 4;
inline constexpr std::array<std::string_view, REALTIME_PERIOD_COUNT> REALTIME_PERIOD_NAMES = {"idle", "upload",
                                                                                               "download", "both"};

struct RealtimeProfile {
    std::string_view name;
    std::chrono::microseconds interval;
    std::size_t payload_bytes;
};
// A G.711 voice stream, and a game's state updates at 64 Hz.
inline constexpr RealtimeProfile CALL_PROFILE{"call", std::chrono::microseconds(20'000), 172};
inline constexpr RealtimeProfile GAME_PROFILE{"game", std::chrono::microseconds(15'600), 100};

std::optional<RealtimeProfile> realtime_profile_named(std::string_view name);

struct RealtimePacket {
    RealtimePeriod period = RealtimePeriod::Idle;
    std::uint64_t token = 0;
    std::uint32_t sequence = 0;
    std::int64_t sent_us = 0;
    bool operator==(const RealtimePacket&) const = default;
};

// Writes the header into the first REALTIME_HEADER_SIZE bytes of `datagram` (which must be that
// large); the rest is left as it is.
void write_realtime_header(std::span<std::uint8_t> datagram, const RealtimePacket& packet);

// The header of a datagram of ours, or nothing: too short or too long, another magic or version,
// an unknown period.
std::optional<RealtimePacket> parse_realtime_packet(std::span<const std::uint8_t> datagram);

}  // namespace tavrolin::app
