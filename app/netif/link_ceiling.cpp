/*
 * Scales a link's bit rate by the share of each full-sized frame that is TCP payload. For a path,
 * the lowest speed and the smallest MTU are collected separately, so they may come from different
 * ends, and that pair is treated as one link.
 */
#include "app/netif/link_ceiling.hpp"

#include <algorithm>

namespace tavrolin::app {
namespace {

// Every frame on the wire: preamble and start delimiter 8, header 14, FCS 4, interframe gap 12.
constexpr int ETHERNET_OVERHEAD_BYTES = 8 + 14 + 4 + 12;
constexpr int TCP_HEADER_BYTES = 20;
constexpr int TCP_TIMESTAMP_OPTION_BYTES = 12;

int ip_header_bytes(IpFamily family) { return family == IpFamily::v4 ? 20 : 40; }

}  // namespace

std::optional<double> tcp_payload_ceiling_mbps(double speed_mbps, int mtu, IpFamily family) {
    const int payload = mtu - ip_header_bytes(family) - TCP_HEADER_BYTES - TCP_TIMESTAMP_OPTION_BYTES;
    if (payload <= 0 || speed_mbps <= 0) return std::nullopt;
    // With MTU 1500 over IPv4, payload is 1500 - 20 - 20 - 12 = 1448 bytes, so 1000 Mbit/s gives
    // 1000 * 1448 / 1538, about 941.5.
    return speed_mbps * payload / (mtu + ETHERNET_OVERHEAD_BYTES);
}

std::optional<double> path_ceiling_mbps(std::span<const LinkEnd> ends, IpFamily family) {
    if (ends.empty()) return std::nullopt;
    std::optional<double> slowest;
    std::optional<int> smallest_mtu;
    for (const auto& end : ends) {
        if (!end.speed_mbps || !end.mtu) return std::nullopt;
        slowest = std::min(slowest.value_or(*end.speed_mbps), *end.speed_mbps);
        smallest_mtu = std::min(smallest_mtu.value_or(*end.mtu), *end.mtu);
    }
    return tcp_payload_ceiling_mbps(*slowest, *smallest_mtu, family);
}

}  // namespace tavrolin::app
