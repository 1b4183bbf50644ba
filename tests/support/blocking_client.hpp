#pragma once
// A plain blocking TCP client for driving a server byte by byte from a test.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace tavrolin::testing {

class BlockingClient {
public:
    explicit BlockingClient(std::uint16_t port);  // on 127.0.0.1
    BlockingClient(const boost::asio::ip::address& address, std::uint16_t port);
    // To 127.0.0.1 from `source` (another loopback address such as 127.0.0.2 is another client).
    BlockingClient(std::uint16_t port, const boost::asio::ip::address& source);
    void send(std::string_view bytes);
    void shutdown_send();
    // Reads exactly `count` bytes; fewer when the stream ends first.
    std::string read_exactly(std::size_t count);
    // Reads one line including its line feed; what came before the end when the stream ends.
    std::string read_line();
    // Reads until the peer closes; returns everything read.
    std::string read_to_end();
    // Counts payload bytes until the peer closes, without keeping them.
    std::uint64_t count_to_end();
    boost::asio::ip::tcp::socket& socket() { return socket_; }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    std::string pending_;
};

}  // namespace tavrolin::testing
