#pragma once
// What the application adds to the test server without the server knowing what it is: a
// connection whose first line is an HTTP request line handed to a handler that speaks HTTP,
// answers to command lines the protocol itself does not know, and a look at each DOWNLOAD's
// socket when its sending begins and ends. Every member may be left empty; the server then
// behaves as it always has, byte for byte.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/admission.hpp"

namespace tavrolin::core {

// A connection handed over after its first line. The server keeps the socket and closes it when
// the handler returns. It arrives as a connection that has not yet said what it wants; the handler
// tells admission what it does from then on through `stage` (Serving while it answers a request,
// Waiting between requests, Testing while it drives a run), so a connection that only waits may
// still be closed to make room for new ones.
struct HttpHandOver {
    boost::asio::ip::tcp::socket& socket;
    std::string received;                          // every byte read so far, the request line first
    std::function<void(ConnectionStage)> stage;
};

using HttpHandler = std::function<boost::asio::awaitable<void>(HttpHandOver)>;

// The two addresses of an accepted connection.
struct ConnectionEnds {
    boost::asio::ip::tcp::endpoint local;   // this machine's address the client reached
    boost::asio::ip::tcp::endpoint remote;  // the client's
};

// A connection whose command opens a session of the application's own (one that lasts, beside a
// test): handed over with its command line and whatever came behind it. The server keeps the
// socket and closes it when the handler returns; no idle limit applies meanwhile, so the handler
// bounds its own time.
struct SessionHandOver {
    boost::asio::ip::tcp::socket& socket;
    std::string command;                           // trimmed
    std::string received;                          // bytes read behind the command line
    ConnectionEnds ends;
    std::function<void(ConnectionStage)> stage;
};

struct ServerHooks {
    HttpHandler http;  // empty: HTTP request lines are served like any other unknown command

    // A trimmed command line that is none of the protocol's commands: its one reply line (with its
    // line feed), or nothing, which leaves it an unknown command (no reply, logged, closed).
    std::function<boost::asio::awaitable<std::optional<std::string>>(std::string command, ConnectionEnds ends)>
        answer_command;

    // Called with a DOWNLOAD's socket descriptor once READY is written; the function it returns
    // (if any) is called with the same descriptor when the sending ends, before the socket closes.
    using DownloadEnded = std::function<void(int native_socket)>;
    std::function<DownloadEnded(int native_socket, const ConnectionEnds& ends)> download_began;

    // True for a trimmed command line that `session` takes over; both empty: no sessions.
    std::function<bool(std::string_view command)> opens_session;
    std::function<boost::asio::awaitable<void>(SessionHandOver)> session;
};

// "GET ", "POST " or "HEAD " at the start of a connection's first line.
bool is_http_request_line(std::string_view line);

}  // namespace tavrolin::core
