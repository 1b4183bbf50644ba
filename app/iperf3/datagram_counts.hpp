#pragma once
// What the receiving end of a UDP stream counts from the datagrams' own headers: the highest
// sequence number seen, the gaps below it (lost), arrivals behind it (out of order), and the
// interarrival jitter of RFC 3550 (6.4.1), which iperf3 peers expect in seconds.

#include <cstdint>
#include <optional>

#include "app/iperf3/wire.hpp"

namespace tavrolin::app::iperf3 {

struct DatagramCounts {
    std::uint64_t bytes = 0;
    std::uint64_t highest_sequence = 0;  // the peer's "packets": sequence numbers start at 1
    std::uint64_t lost = 0;
    std::uint64_t out_of_order = 0;
    double jitter = 0;                   // seconds
    std::optional<double> last_transit;  // arrival minus send time of the previous datagram
};

// Counts one datagram of `length` bytes that carried `header` and arrived at `arrival_secs` (any
// clock: only differences of transit times count, so the two ends' clocks need not agree).
void count_datagram(DatagramCounts& counts, const DatagramHeader& header, double arrival_secs, std::uint64_t length);

// The counts since `start`, an earlier copy (the end of the omitted seconds): what a peer reads
// as the measured part.
DatagramCounts counts_since(const DatagramCounts& now, const DatagramCounts& start);

}  // namespace tavrolin::app::iperf3
