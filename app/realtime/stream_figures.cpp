/*
 * Reduces a receiver's packet log to loss, order and delay figures, and merges the figures of two
 * periods. summarize_stream works on indexes into the log in two orders: by sequence for
 * duplicates, loss, bursts and lateness, and by arrival for reordering and jitter. The first copy
 * of each sequence stands for it throughout, so the duplicates must be marked before any other
 * figure is taken.
 */
#include "app/realtime/stream_figures.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "app/client/loaded_figures.hpp"

namespace tavrolin::app {
namespace {

constexpr double US_PER_MS = 1000.0;

// A period without the figure does not count against the other one, as when a single packet gives
// no jitter.
std::optional<double> worst(std::optional<double> a, std::optional<double> b) {
    if (!a) return b;
    if (!b) return a;
    return std::max(*a, *b);
}

// The 100.0 comes first so that the division is done in double: 3 lost of 200 gives 1.5, where
// integers would give 0.
std::optional<double> loss_pct_of(std::uint32_t lost, std::uint32_t sent) {
    if (sent == 0) return std::nullopt;
    return 100.0 * lost / sent;
}

// RFC 3550 6.4.1, over consecutive first arrivals in the order they came.
// In double: the send time is the peer's word, and any 64-bit value in it must not overflow the
// arithmetic (microsecond clocks stay well inside a double's exact integers).
double transit_us(const ArrivedPacket& packet) {
    // Includes the unknown offset between the two clocks, so a single value means nothing; only
    // differences between transits do.
    return static_cast<double>(packet.received_us) - static_cast<double>(packet.sent_us);
}

std::optional<double> rfc3550_jitter_ms(const std::vector<const ArrivedPacket*>& firsts) {
    if (firsts.size() < 2) return std::nullopt;
    double jitter_us = 0;
    for (std::size_t i = 1; i < firsts.size(); ++i) {
        const double d = transit_us(*firsts[i]) - transit_us(*firsts[i - 1]);
        jitter_us += (std::abs(d) - jitter_us) / 16.0;
    }
    return jitter_us / US_PER_MS;
}

}  // namespace

// Sequences arriving as 2, 0, 2, 5 with `sent` 7 give 3 received, 1 duplicate and 4 lost. The gaps
// are 1, then 3 and 4, then 6: three runs, the longest 2.
StreamFigures summarize_stream(std::span<const ArrivedPacket> arrivals, std::uint32_t sent) {
    StreamFigures figures;
    // Sorted by sequence, ties in arrival order: the first of each sequence is the one that counts.
    // Nothing here grows with the sender's claimed count, only with what arrived.
    std::vector<std::uint32_t> by_sequence(arrivals.size());
    for (std::uint32_t i = 0; i < by_sequence.size(); ++i) by_sequence[i] = i;
    std::stable_sort(by_sequence.begin(), by_sequence.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return arrivals[a].sequence < arrivals[b].sequence; });
    std::vector<bool> duplicate(arrivals.size(), false);
    std::vector<std::uint32_t> firsts;  // arrival indexes, ascending sequence
    firsts.reserve(arrivals.size());
    for (const auto index : by_sequence) {
        if (!firsts.empty() && arrivals[firsts.back()].sequence == arrivals[index].sequence) {
            duplicate[index] = true;
            ++figures.duplicates;
            continue;
        }
        firsts.push_back(index);
    }
    // In 64 bits, because a sequence of 4294967295 plus one would wrap to 0 in 32.
    const std::uint64_t highest_plus_one = firsts.empty() ? 0 : std::uint64_t{arrivals[firsts.back()].sequence} + 1;
    figures.sent = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::max<std::uint64_t>(sent, highest_plus_one), std::numeric_limits<std::uint32_t>::max()));
    figures.received = static_cast<std::uint32_t>(firsts.size());
    figures.lost = figures.sent - figures.received;
    figures.loss_pct = loss_pct_of(figures.lost, figures.sent);

    // Bursts: the gaps between received sequences, before the first and after the last.
    const auto count_gap = [&figures](std::uint64_t gap) {
        if (gap == 0) return;
        ++figures.loss_runs;
        figures.max_burst = std::max(figures.max_burst, static_cast<std::uint32_t>(gap));
    };
    std::uint64_t expected = 0;
    for (const auto index : firsts) {
        // `firsts` is strictly ascending, so this unsigned difference cannot go below zero.
        count_gap(arrivals[index].sequence - expected);
        expected = std::uint64_t{arrivals[index].sequence} + 1;
    }
    // The test matters when sequence 4294967295 has arrived: `expected` is then one above the
    // capped `sent`, and the subtraction would wrap.
    if (figures.sent > expected) count_gap(figures.sent - expected);

    // Lateness against the nearest received neighbour on each side in sequence.
    const auto transit = [&](std::size_t at) { return transit_us(arrivals[firsts[at]]); };
    // Compared with the faster neighbour. Transits of 20, 180 and 190 ms count one late packet:
    // 180 is 160 ms behind 20, but 190 has only 180 beside it. A lone packet has no neighbour and
    // is not late.
    for (std::size_t at = 0; at < firsts.size(); ++at) {
        std::optional<double> neighbour;
        if (at > 0) neighbour = transit(at - 1);
        if (at + 1 < firsts.size()) neighbour = std::min(neighbour.value_or(transit(at + 1)), transit(at + 1));
        if (neighbour && transit(at) - *neighbour > LATE_AFTER_US) ++figures.late;
    }

    // Reordering and jitter follow the order of arrival.
    std::vector<const ArrivedPacket*> in_arrival_order;
    in_arrival_order.reserve(firsts.size());
    std::optional<std::uint32_t> highest_seen;
    for (std::size_t index = 0; index < arrivals.size(); ++index) {
        if (duplicate[index]) continue;
        const auto& packet = arrivals[index];
        // Arrivals 0, 2, 1, 3 count one reordered packet, the 1; the highest stays at 2, so 3 is
        // in order.
        if (highest_seen && packet.sequence < *highest_seen) ++figures.reordered;
        highest_seen = std::max(highest_seen.value_or(0), packet.sequence);
        in_arrival_order.push_back(&packet);
    }
    figures.jitter_ms = rfc3550_jitter_ms(in_arrival_order);

    if (!firsts.empty()) {
        std::vector<double> variation_us;
        variation_us.reserve(firsts.size());
        for (std::size_t at = 0; at < firsts.size(); ++at) variation_us.push_back(transit(at));
        std::sort(variation_us.begin(), variation_us.end());
        // Subtracting the fastest transit cancels the clock offset: 30, 34 and 50 ms become 0, 4
        // and 20, with a median of 4. The values stay sorted for the ranks below.
        const double fastest = variation_us.front();
        for (auto& value : variation_us) value = (value - fastest) / US_PER_MS;
        figures.pdv_p50_ms = nearest_rank(variation_us, 50);
        figures.pdv_p95_ms = nearest_rank(variation_us, 95);
        figures.pdv_p99_ms = nearest_rank(variation_us, 99);
    }
    return figures;
}

// Sequences restart with each period, so bursts are not joined across the boundary; the longer one
// is kept.
StreamFigures combine_streams(const StreamFigures& first, const StreamFigures& second) {
    StreamFigures sum;
    sum.sent = first.sent + second.sent;
    sum.received = first.received + second.received;
    sum.lost = first.lost + second.lost;
    sum.duplicates = first.duplicates + second.duplicates;
    sum.reordered = first.reordered + second.reordered;
    sum.max_burst = std::max(first.max_burst, second.max_burst);
    sum.loss_runs = first.loss_runs + second.loss_runs;
    sum.late = first.late + second.late;
    // Recomputed from the sums, so that larger periods weigh more: 1 of 100 and 30 of 300 give
    // 7.75 percent, not the 5.5 of averaging.
    sum.loss_pct = loss_pct_of(sum.lost, sum.sent);
    sum.jitter_ms = worst(first.jitter_ms, second.jitter_ms);
    sum.pdv_p50_ms = worst(first.pdv_p50_ms, second.pdv_p50_ms);
    sum.pdv_p95_ms = worst(first.pdv_p95_ms, second.pdv_p95_ms);
    sum.pdv_p99_ms = worst(first.pdv_p99_ms, second.pdv_p99_ms);
    return sum;
}

}  // namespace tavrolin::app
