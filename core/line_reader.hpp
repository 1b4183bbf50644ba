#pragma once
// One line at a time through a bounded buffer, for both ends of a connection: the server reading
// a command or a ping, the client reading READY, HELLO or RESULT. Whatever arrives behind the line
// stays in the buffer for the next read.

#include <cstddef>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/result.hpp"

namespace tavrolin::core {

struct Line {
    std::string text;           // up to and including its line feed
    bool ended_stream = false;  // the stream ended before a line feed: text is what came (maybe nothing)
    bool too_long = false;      // more than the buffer's bound arrived without a line feed: text is empty
};

// Reads one line into `buffer`, which never grows past `max_bytes`. The error is the read's.
boost::asio::awaitable<Result<Line>> read_line(boost::asio::ip::tcp::socket& socket, std::string& buffer,
                                               std::size_t max_bytes);

// The same for readers that take the end of the stream as the end of the last line and an
// overlong line as an error: its text is "{what} longer than {max_bytes} bytes".
boost::asio::awaitable<Result<std::string>> read_line_text(boost::asio::ip::tcp::socket& socket, std::string& buffer,
                                                           std::size_t max_bytes, std::string_view what = "line");

// "{what} longer than {max_bytes} bytes".
std::string line_too_long_text(std::string_view what, std::size_t max_bytes);

}  // namespace tavrolin::core
