#pragma once
// What the kernel's TCP knows about one connection (TCP_INFO), read at the sending end. The
// reading lives in a translation unit of its own: <linux/tcp.h> cannot share one with the
// <netinet/tcp.h> that Asio includes, so callers pass the socket's native descriptor.

#include <cstdint>
#include <optional>

#include "core/result.hpp"

namespace tavrolin::app {

// Counters count from the connection's start; figures a kernel too old to fill are none.
struct TcpInfoReading {
    std::uint32_t retransmitted_segments = 0;      // tcpi_total_retrans
    std::optional<std::uint32_t> data_segments_sent;  // tcpi_data_segs_out
    std::uint32_t smoothed_rtt_us = 0;             // tcpi_rtt
    std::optional<std::uint32_t> min_rtt_us;       // tcpi_min_rtt
    std::optional<std::uint64_t> busy_us;          // tcpi_busy_time
    std::optional<std::uint64_t> receive_window_limited_us;  // tcpi_rwnd_limited
    std::optional<std::uint64_t> send_buffer_limited_us;     // tcpi_sndbuf_limited
    bool operator==(const TcpInfoReading&) const = default;
};

Result<TcpInfoReading> read_tcp_info(int native_socket);

}  // namespace tavrolin::app
