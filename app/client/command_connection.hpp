#pragma once
// Opening a command connection: connect, send one command line, wait for the 6 bytes of READY.

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "app/client/client_limits.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

// Connects, sends `command` (a whole line) and checks the 6 bytes of READY. Nothing after READY is
// read. Errors are labelled with `label` ("Upload", "Download").
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> connect_and_send_cmd(
    std::string ip, std::uint16_t port, std::string command, std::string label, ClientLimits limits = {});

}  // namespace tavrolin::app
