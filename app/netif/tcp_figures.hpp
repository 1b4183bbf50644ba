#pragma once
// One direction's TCP figures over a phase, from each of its streams' TCP_INFO at the phase's
// start and end: counters are summed over the streams, round-trip times take their median.

#include <cstdint>
#include <optional>
#include <span>

#include "app/netif/tcp_info.hpp"

namespace tavrolin::app {

struct StreamTcpReadings {
    TcpInfoReading start;
    TcpInfoReading end;
};

// A figure is none when any stream lacks it (an older kernel) or there are no streams.
struct DirectionTcpFigures {
    std::uint64_t retransmitted_segments = 0;
    std::optional<std::uint64_t> data_segments_sent;
    std::optional<double> retransmitted_pct;  // of the data segments sent; none when none were
    std::optional<double> smoothed_rtt_ms;    // median over the streams, at the phase's end
    std::optional<double> min_rtt_ms;         // median over the streams, at the phase's end
    std::optional<std::uint64_t> busy_us;
    std::optional<std::uint64_t> receive_window_limited_us;
    std::optional<std::uint64_t> send_buffer_limited_us;
    bool operator==(const DirectionTcpFigures&) const = default;
};

// Retransmitted segments as a percentage of the data segments sent; none when none were sent.
std::optional<double> retransmitted_share_pct(std::uint64_t retransmitted, std::optional<std::uint64_t> data_segments);

DirectionTcpFigures combine_tcp_readings(std::span<const StreamTcpReadings> streams);

}  // namespace tavrolin::app
