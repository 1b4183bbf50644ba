#pragma once
// One upload or download stream of a throughput phase, and what the streams of a phase share.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "app/client/client_limits.hpp"
#include "app/client/start_gate.hpp"
#include "app/netif/tcp_figures.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

// What the streams and the reporter of one phase share, and nothing else.
struct PhaseShared {
    alignas(64) std::atomic<std::uint64_t> bytes{0};
    alignas(64) std::atomic<bool> stop{false};
    // TCP's own count so far over the streams this end sends on, for the live retransmission share.
    alignas(64) std::atomic<std::uint64_t> retransmitted_segments{0};
    std::atomic<std::uint64_t> data_segments_sent{0};

    // What each stream leaves behind for the phase's figures, added as it ends.
    std::mutex ended_mutex;
    std::vector<StreamTcpReadings> sender_readings;  // streams this end sent on
    std::vector<std::uint16_t> local_ports;          // streams the peer sent on, by our source port

    // Only in the both-directions phase: see StartGate.
    std::shared_ptr<StartGate> start_gate;
};

// One stream: its byte count, or an error text.
using StreamFunction = boost::asio::awaitable<Result<std::uint64_t>> (*)(
    std::string ip, std::uint16_t port, std::uint64_t duration_secs, std::shared_ptr<PhaseShared> shared,
    ClientLimits limits);

boost::asio::awaitable<Result<std::uint64_t>> upload_stream(std::string ip, std::uint16_t port,
                                                            std::uint64_t duration_secs,
                                                            std::shared_ptr<PhaseShared> shared,
                                                            ClientLimits limits);
boost::asio::awaitable<Result<std::uint64_t>> download_stream(std::string ip, std::uint16_t port,
                                                              std::uint64_t duration_secs,
                                                              std::shared_ptr<PhaseShared> shared,
                                                              ClientLimits limits);

// Sends payload on `socket` until `deadline`, adding to the phase's byte count and live
// retransmissions; the last write may end after the deadline. The error is the write's.
boost::asio::awaitable<boost::system::error_code> send_payload_until(boost::asio::ip::tcp::socket& socket,
                                                                     std::chrono::steady_clock::time_point deadline,
                                                                     PhaseShared& shared, std::uint64_t& sent);

struct UploadResultLine {
    std::uint64_t bytes;
    std::uint64_t millis;
};

// The server's "RESULT bytes millis" line, or nothing.
std::optional<UploadResultLine> parse_upload_result(std::string_view line);

}  // namespace tavrolin::app
