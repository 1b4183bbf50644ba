#pragma once
// One direction of a real-time stream over one period, reduced to what a call or a game feels:
// loss and its longest burst, duplicates, reordering, packets too late for a jitter buffer, the
// running jitter of RFC 3550 and the spread of the one-way delay. Every figure comes from the
// receiver's log alone: the sender's clock only ever appears in differences, so the two clocks
// need not agree.

#include <cstdint>
#include <optional>
#include <span>

namespace tavrolin::app {

// A packet more than this behind its neighbours in sequence is useless to a jitter buffer.
inline constexpr std::int64_t LATE_AFTER_US = 150'000;

// One datagram as it arrived: its sequence within the period, the sender's clock when it left
// and the receiver's clock when it came, both in microseconds.
struct ArrivedPacket {
    std::uint32_t sequence = 0;
    std::int64_t sent_us = 0;
    std::int64_t received_us = 0;
};

struct StreamFigures {
    std::uint32_t sent = 0;
    std::uint32_t received = 0;     // distinct sequences
    std::uint32_t lost = 0;
    std::uint32_t duplicates = 0;
    std::uint32_t reordered = 0;    // arrived after a higher sequence
    std::uint32_t max_burst = 0;    // longest run of consecutive lost sequences
    std::uint32_t loss_runs = 0;    // how many such runs
    std::uint32_t late = 0;         // received, but more than LATE_AFTER_US behind a neighbour
    std::optional<double> loss_pct; // empty when nothing was sent
    std::optional<double> jitter_ms;
    // One-way delay above the period's fastest packet: nearest-rank percentiles.
    std::optional<double> pdv_p50_ms, pdv_p95_ms, pdv_p99_ms;
    bool operator==(const StreamFigures&) const = default;
};

// `arrivals` in the order they came; `sent` what the sender says it sent in the period (raised
// to cover every sequence that arrived, should the sender's count fall short).
StreamFigures summarize_stream(std::span<const ArrivedPacket> arrivals, std::uint32_t sent);

// Two periods' counts added and their worst delay figures kept: the whole probe of a direction.
StreamFigures combine_streams(const StreamFigures& first, const StreamFigures& second);

}  // namespace tavrolin::app
