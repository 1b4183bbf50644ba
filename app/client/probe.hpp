#pragma once
// Asking a peer which protocol version and capabilities it speaks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "app/client/client_limits.hpp"
#include "app/records/records.hpp"

namespace tavrolin::app {

// Asks the peer's HELLO. Never fails: any problem, or no reply within the probe limit, gives nothing.
boost::asio::awaitable<std::optional<PeerCaps>> probe_peer(std::string ip, std::uint16_t port);
boost::asio::awaitable<std::optional<PeerCaps>> probe_peer(std::string ip, std::uint16_t port,
                                                           ClientLimits limits);

// The peer's version and capability tokens from a HELLO reply line, or nothing.
std::optional<PeerCaps> parse_hello(std::string_view line);

}  // namespace tavrolin::app
