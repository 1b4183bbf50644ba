/*
 * Condenses the start and end readings of parallel streams into one set of figures. Counters are
 * turned into growth per stream and then added, while round-trip times come from the end readings
 * alone and are reduced to a median. A value missing from one stream voids the figures built on it
 * and leaves the others intact.
 */
#include "app/netif/tcp_figures.hpp"

#include <algorithm>
#include <vector>

namespace tavrolin::app {
namespace {

// A counter's growth over the phase; a counter cannot shrink on one connection, so a smaller end
// reading means nothing was counted.
template <class Number>
std::uint64_t growth(Number start, Number end) {
    // Compare before subtracting: the counters are unsigned, so 5 - 7 would wrap to a huge number.
    return end > start ? static_cast<std::uint64_t>(end - start) : 0;
}

// The sum of one optional counter's growth over all streams; none if any stream lacks it.
template <class Field>
std::optional<std::uint64_t> summed(std::span<const StreamTcpReadings> streams, Field field) {
    // Without this check, no streams would give 0, which reads as a measured value.
    if (streams.empty()) return std::nullopt;
    std::uint64_t total = 0;
    for (const auto& stream : streams) {
        const auto& start = stream.start.*field;
        const auto& end = stream.end.*field;
        if (!start || !end) return std::nullopt;
        total += growth(*start, *end);
    }
    return total;
}

std::optional<double> median(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1) return *middle;
    // nth_element put the upper middle value at size / 2 with nothing larger before it, so the
    // lower middle is the maximum of the front part: {10, 40, 20, 30} gives 30 and 20, hence 25.
    const double below = *std::max_element(values.begin(), middle);
    return (below + *middle) / 2;
}

constexpr double US_PER_MS = 1000.0;

std::optional<double> in_ms(std::optional<double> us) {
    return us ? std::optional(*us / US_PER_MS) : std::nullopt;
}

}  // namespace

std::optional<double> retransmitted_share_pct(std::uint64_t retransmitted, std::optional<std::uint64_t> data_segments) {
    if (!data_segments || *data_segments == 0) return std::nullopt;
    return 100.0 * static_cast<double>(retransmitted) / static_cast<double>(*data_segments);
}

DirectionTcpFigures combine_tcp_readings(std::span<const StreamTcpReadings> streams) {
    DirectionTcpFigures figures;
    std::vector<double> smoothed_rtts;
    std::vector<double> min_rtts;
    bool every_min_rtt = true;
    for (const auto& stream : streams) {
        figures.retransmitted_segments += growth(stream.start.retransmitted_segments, stream.end.retransmitted_segments);
        smoothed_rtts.push_back(stream.end.smoothed_rtt_us);
        if (stream.end.min_rtt_us) min_rtts.push_back(*stream.end.min_rtt_us);
        else every_min_rtt = false;
    }
    figures.data_segments_sent = summed(streams, &TcpInfoReading::data_segments_sent);
    // Needs both totals, so it comes after the loop and the sum above: 3 retransmitted of 1200
    // sent is 0.25.
    figures.retransmitted_pct = retransmitted_share_pct(figures.retransmitted_segments, figures.data_segments_sent);
    figures.smoothed_rtt_ms = in_ms(median(std::move(smoothed_rtts)));
    // A median over only some streams would pass for one over all, so a single gap drops it. With
    // no streams the flag stays true, but median returns none for the empty list.
    if (every_min_rtt) figures.min_rtt_ms = in_ms(median(std::move(min_rtts)));
    figures.busy_us = summed(streams, &TcpInfoReading::busy_us);
    figures.receive_window_limited_us = summed(streams, &TcpInfoReading::receive_window_limited_us);
    figures.send_buffer_limited_us = summed(streams, &TcpInfoReading::send_buffer_limited_us);
    return figures;
}

}  // namespace tavrolin::app
