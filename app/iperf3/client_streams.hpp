#pragma once
// The data connections of one iperf3 test as this client opens and runs them: each on a lane of
// its own, counting what it moves for the live rate and for the results this end reports.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "app/client/streams.hpp"
#include "app/iperf3/wire.hpp"
#include "app/netif/tcp_figures.hpp"
#include "core/address_text.hpp"
#include "core/result.hpp"

namespace tavrolin::app::iperf3 {

// What one data connection keeps for the results this end sends, written on its own lane and
// read by the control connection's side.
struct StreamSlot {
    std::int64_t id = 0;
    bool sending = false;
    boost::asio::any_io_executor lane;
    std::unique_ptr<boost::asio::ip::tcp::socket> tcp_socket;
    std::unique_ptr<boost::asio::ip::udp::socket> udp_socket;
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> packets{0};
    std::optional<StreamTcpReadings> readings;  // a sending TCP stream's, once it has ended
};

using Slots = std::vector<std::unique_ptr<StreamSlot>>;

// The server as this client names it in connections and errors.
struct ServerAddress {
    std::string ip;
    std::uint16_t port = 0;
    std::string where() const { return core::host_port_text(ip, port); }
};

// A TCP data connection, which announces its test by the cookie first.
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> open_tcp_stream(ServerAddress peer, Cookie cookie,
                                                                             Limit limit);
// A UDP stream, set up by one datagram each way.
boost::asio::awaitable<Result<boost::asio::ip::udp::socket>> open_udp_stream(ServerAddress peer, Limit limit);

std::optional<TcpInfoReading> tcp_reading(boost::asio::ip::tcp::socket& socket);

// Sends payload until the deadline; the stream's TCP readings are kept for its retransmissions.
boost::asio::awaitable<Result<std::uint64_t>> send_tcp(StreamSlot& slot, std::chrono::steady_clock::time_point deadline,
                                                       std::shared_ptr<PhaseShared> shared);
// Paces datagrams of UDP_BLOCK_SIZE to the rate until the deadline.
boost::asio::awaitable<Result<std::uint64_t>> send_udp(StreamSlot& slot, std::chrono::steady_clock::time_point deadline,
                                                       std::uint64_t rate_bps, bool counters_64bit,
                                                       std::shared_ptr<PhaseShared> shared);
// Counts what arrives until the deadline, then drains until the connection is closed.
boost::asio::awaitable<Result<std::uint64_t>> receive_tcp(StreamSlot& slot,
                                                          std::chrono::steady_clock::time_point deadline,
                                                          std::shared_ptr<PhaseShared> shared);
// Run on the stream's own lane, where its pending read is: closing cancels that read.
boost::asio::awaitable<bool> close_stream(StreamSlot& slot);

// The segment size of a stream this end receives on, for the segments the server's bytes fill.
std::optional<std::uint32_t> receive_mss(const Slots& slots);

// The UDP payload size this client sends: what fits an Ethernet frame with its headers.
inline constexpr std::size_t UDP_BLOCK_SIZE = 1460;

}  // namespace tavrolin::app::iperf3
