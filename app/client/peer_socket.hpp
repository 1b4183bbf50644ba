#pragma once
// Connecting to a peer given as address text and port, the first step of every client exchange.

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace tavrolin::app {

// Connects `socket` to "ip:port". A numeric address is used as it is; a name goes through the
// system resolver and each address found is tried in turn.
boost::asio::awaitable<boost::system::error_code> connect_to_peer(boost::asio::ip::tcp::socket& socket,
                                                                  std::string ip, std::uint16_t port);

}  // namespace tavrolin::app
