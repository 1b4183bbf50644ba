#pragma once

#include <cstdint>

#include <boost/asio/awaitable.hpp>

namespace tavrolin::app {

// Runs the test server for the life of the process. Ends only when the port cannot be bound,
// after logging why; the rest of the program works on as a client.
boost::asio::awaitable<void> run_server_task(std::uint16_t port);

}  // namespace tavrolin::app
