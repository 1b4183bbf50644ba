#include "app/iperf3/datagram_counts.hpp"

#include <cmath>

namespace tavrolin::app::iperf3 {

void count_datagram(DatagramCounts& counts, const DatagramHeader& header, double arrival_secs, std::uint64_t length) {
    counts.bytes += length;
    if (header.sequence > counts.highest_sequence) {
        counts.lost += header.sequence - counts.highest_sequence - 1;
        counts.highest_sequence = header.sequence;
    } else {
        // A late datagram fills a gap counted as lost when it was skipped (or repeats one).
        ++counts.out_of_order;
        if (counts.lost > 0) --counts.lost;
    }
    const double sent_secs = header.sec + header.usec / 1e6;
    const double transit = arrival_secs - sent_secs;
    // The first datagram only sets the reference: its transit holds the clocks' offset, not jitter.
    if (counts.last_transit) counts.jitter += (std::abs(transit - *counts.last_transit) - counts.jitter) / 16.0;
    counts.last_transit = transit;
}

DatagramCounts counts_since(const DatagramCounts& now, const DatagramCounts& start) {
    DatagramCounts measured = now;
    measured.bytes -= start.bytes;
    measured.highest_sequence -= start.highest_sequence;
    measured.lost = now.lost >= start.lost ? now.lost - start.lost : 0;
    measured.out_of_order = now.out_of_order >= start.out_of_order ? now.out_of_order - start.out_of_order : 0;
    return measured;
}

}  // namespace tavrolin::app::iperf3
