#pragma once
// The most TCP payload a link can carry: what is left of its bit rate once Ethernet framing and
// the IP and TCP headers of every full-sized segment are paid.

#include <optional>
#include <span>

namespace tavrolin::app {

enum class IpFamily { v4, v6 };

struct LinkEnd {
    std::optional<double> speed_mbps;
    std::optional<int> mtu;
};

// One link: `speed_mbps` with packets of `mtu` bytes, TCP timestamps on (as Linux sends them);
// none when the MTU cannot hold a byte of payload.
std::optional<double> tcp_payload_ceiling_mbps(double speed_mbps, int mtu, IpFamily family);

// Both ends of a test: segments are as large as the smaller MTU allows, and the slower link
// decides. None while either end's speed or MTU is unknown.
std::optional<double> path_ceiling_mbps(std::span<const LinkEnd> ends, IpFamily family);

}  // namespace tavrolin::app
