#pragma once
// What the client asks a peer beyond the measurement: the link under the connection at both ends,
// and the sending end's TCP figures of a finished download. A peer that does not know the
// commands (it closes, or stays silent past the limit) simply leaves its side unknown.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/client/client_limits.hpp"
#include "app/netif/link_snapshot.hpp"
#include "app/netif/tcp_figures.hpp"

namespace tavrolin::app {

struct LinkEnds {
    std::optional<LinkSnapshot> local;  // from the connection's own address
    std::optional<LinkSnapshot> peer;   // the peer's LINK reply
};

// One connection to the peer: this end's link from its local address, then LINK.
boost::asio::awaitable<LinkEnds> ask_link_ends(std::string ip, std::uint16_t port, ClientLimits limits = {});

// LINK alone: at a test's end only the peer's counters are new, this end reads its own directly.
boost::asio::awaitable<std::optional<LinkSnapshot>> ask_peer_link(std::string ip, std::uint16_t port,
                                                                  ClientLimits limits = {});

// SENDER with the download streams' source ports.
boost::asio::awaitable<std::optional<DirectionTcpFigures>> ask_sender_figures(std::string ip, std::uint16_t port,
                                                                              std::vector<std::uint16_t> ports,
                                                                              ClientLimits limits = {});

}  // namespace tavrolin::app
