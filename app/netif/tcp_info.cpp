// Built without the engine's precompiled header, which brings <netinet/tcp.h> along with Asio.

#include "app/netif/tcp_info.hpp"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <system_error>

namespace tavrolin::app {
namespace {

// The kernel copies as much of its tcp_info as it has and says how much: a field past that
// length is one this kernel does not know, not a zero.
template <class Field>
std::optional<Field> filled(const Field& field, const tcp_info& info, socklen_t length) {
    const auto end = reinterpret_cast<const std::byte*>(&field) - reinterpret_cast<const std::byte*>(&info) + sizeof(Field);
    if (end > length) return std::nullopt;
    return field;
}

}  // namespace

Result<TcpInfoReading> read_tcp_info(int native_socket) {
    tcp_info info{};
    socklen_t length = sizeof(info);
    if (::getsockopt(native_socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
        return fail("Cannot read TCP_INFO: " + std::generic_category().message(errno));
    }
    // min_rtt is ~0U until the connection has measured one.
    auto min_rtt = filled(info.tcpi_min_rtt, info, length);
    if (min_rtt == ~0U) min_rtt.reset();
    return TcpInfoReading{
        .retransmitted_segments = info.tcpi_total_retrans,
        .data_segments_sent = filled(info.tcpi_data_segs_out, info, length),
        .smoothed_rtt_us = info.tcpi_rtt,
        .min_rtt_us = min_rtt,
        .busy_us = filled(info.tcpi_busy_time, info, length),
        .receive_window_limited_us = filled(info.tcpi_rwnd_limited, info, length),
        .send_buffer_limited_us = filled(info.tcpi_sndbuf_limited, info, length),
    };
}

}  // namespace tavrolin::app
