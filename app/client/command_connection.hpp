#pragma once
// Opening a command connection: connect, send one command line and wait for READY, all within the
// handshake limit. The latency exchange and the throughput streams open theirs the same way and
// differ only in how they read READY and how their errors begin.

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "app/client/client_limits.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

enum class ReadyReading {
    // Exactly the 6 bytes of READY and not one more: payload may follow right behind them. The
    // stream ending first is "early eof".
    exact_bytes,
    // One line, compared without its surrounding white space; what came behind it stays in the
    // connection's line buffer.
    trimmed_line,
};

struct CommandHandshake {
    std::string command;        // one whole command line
    std::string label;          // begins the step errors: "{label} connect failed: {why}"
    std::string not_ready;      // begins the error when anything but READY came: "{not_ready}{what came}"
    ReadyReading reading = ReadyReading::exact_bytes;
};

struct CommandConnection {
    boost::asio::ip::tcp::socket socket;
    std::string line_buffer;    // whatever came behind a READY line; empty with exact_bytes
};

// Errors: "{label} connect failed: {why}", "{label} send command failed: {why}", "{label} read
// READY failed: {why}" (a step cut off by the limit: the timeout's text), or the not-ready text.
boost::asio::awaitable<Result<CommandConnection>> open_command_connection(std::string ip, std::uint16_t port,
                                                                          CommandHandshake handshake,
                                                                          const ClientLimits& limits);

// Connects, sends `command` (a whole line) and checks the 6 bytes of READY. Nothing after READY is
// read. Errors are labelled with `label` ("Upload", "Download").
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> connect_and_send_cmd(
    std::string ip, std::uint16_t port, std::string command, std::string label, ClientLimits limits = {});

}  // namespace tavrolin::app
