#pragma once
// Round trips to a host that runs no Tavrolin peer, by ICMP echo through the unprivileged
// datagram socket Linux offers to the groups in net.ipv4.ping_group_range (IPv4 and IPv6 alike).
// The kernel fills in the echo's identifier and checksum and hands back only its own replies.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/generic/datagram_protocol.hpp>

#include "app/client/latency.hpp"
#include "app/client/loaded_figures.hpp"
#include "app/lib/app_handle.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

struct IcmpEcho {
    boost::asio::generic::datagram_protocol::socket socket;
    bool ipv6 = false;
    std::uint16_t next_sequence = 1;
};

// A socket that sends echoes to `ip` (an address, with its zone for a link-local one), or why
// there is none: the system does not let this user's groups open one, or the address is no address.
boost::asio::awaitable<Result<IcmpEcho>> open_icmp_echo(std::string ip);

// The echo request with `sequence`; the identifier and checksum are the kernel's.
std::vector<std::uint8_t> echo_request(bool ipv6, std::uint16_t sequence);
// The sequence number of an echo reply as the datagram socket delivers it, or nothing for any
// other message.
std::optional<std::uint16_t> echo_reply_sequence(bool ipv6, std::span<const std::uint8_t> message);

// 20 echoes one after another, each waited for up to `ping_limit`, reduced like the pings of a
// Tavrolin peer; emitted as the latency phase's progress samples. Fails when none came back.
boost::asio::awaitable<Result<LatencyStats>> run_icmp_latency(AppHandle app, IcmpEcho& echo,
                                                              std::chrono::steady_clock::duration ping_limit);

// Echoes every 100 ms until `stop` is set, counted after the phase's first second, each answer
// emitted as `test-loaded-latency` of `phase` at `elapsed_offset_ms` onwards.
struct IcmpLoadedRun {
    std::string phase;
    std::uint64_t elapsed_offset_ms = 0;
    std::chrono::steady_clock::duration ping_limit = std::chrono::seconds(2);
};
boost::asio::awaitable<LoadedFigures> run_icmp_loaded(AppHandle app, IcmpEcho& echo, IcmpLoadedRun run,
                                                      const std::atomic<bool>& stop);

}  // namespace tavrolin::app
