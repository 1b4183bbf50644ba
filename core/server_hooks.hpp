#pragma once
// Ways to extend the test server from above without teaching it anything new: a connection whose
// first line is an HTTP request line can be handed to a handler that speaks HTTP. With no handler
// installed the server serves every connection exactly as the line protocol says.

#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace tavrolin::core {

// A connection handed over after its first line. The server keeps the socket and closes it when
// the handler returns; until `settled` is called the connection may still be closed to make room
// for new ones, like any connection that has not yet said what it wants.
struct HttpHandOver {
    boost::asio::ip::tcp::socket& socket;
    std::string received;            // every byte read so far, the request line first
    std::function<void()> settled;   // call once a whole request has arrived
};

using HttpHandler = std::function<boost::asio::awaitable<void>(HttpHandOver)>;

struct ServerHooks {
    HttpHandler http;  // empty: HTTP request lines are served like any other unknown command
};

// "GET ", "POST " or "HEAD " at the start of a connection's first line.
bool is_http_request_line(std::string_view line);

}  // namespace tavrolin::core
