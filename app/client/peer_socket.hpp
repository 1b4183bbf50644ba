#pragma once
// The few socket steps every client exchange shares: connecting to a peer given as address text
// and port, and reading one line through a bounded buffer.

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "core/result.hpp"

namespace tavrolin::app {

inline constexpr auto tuple_awaitable = boost::asio::as_tuple(boost::asio::use_awaitable);

// Connects `socket` to "ip:port". A numeric address is used as it is; a name goes through the
// system resolver and each address found is tried in turn.
boost::asio::awaitable<boost::system::error_code> connect_to_peer(boost::asio::ip::tcp::socket& socket,
                                                                  std::string ip, std::uint16_t port);

// One line, up to and including its line feed, taken out of `buffer` (which keeps whatever came
// behind it). When the stream ends first: what came before the end, possibly nothing. A line
// longer than `max_bytes` is an error.
boost::asio::awaitable<Result<std::string>> read_line(boost::asio::ip::tcp::socket& socket, std::string& buffer,
                                                      std::size_t max_bytes);

// Takes the line that an async_read_until of `length` bytes left at the front of `buffer`, or the
// whole rest when the stream ended (`ec` eof). Any other error comes back as its text.
Result<std::string> take_line(std::string& buffer, boost::system::error_code ec, std::size_t length,
                              std::size_t max_bytes);

}  // namespace tavrolin::app
