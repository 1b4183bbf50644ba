#pragma once
// One iperf3 test this server runs: the client's parameters, its data streams and what each moved.
// Everything of a test lives on the iperf3 server's one executor, so nothing here is locked.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "app/iperf3/datagram_counts.hpp"
#include "app/iperf3/iperf3_counters.hpp"
#include "app/iperf3/wire.hpp"
#include "core/admission.hpp"

namespace tavrolin::app::iperf3 {

using Clock = std::chrono::steady_clock;

struct DataStream {
    std::int64_t id = 0;
    bool sends = false;  // this side sends on it (-R, or the second half of --bidir)
    // TCP: the accepted connection.
    std::optional<boost::asio::ip::tcp::socket> tcp;
    // UDP: the client's endpoint, reached through the server's socket of its family.
    boost::asio::ip::udp::socket* udp = nullptr;
    boost::asio::ip::udp::endpoint peer;
    // What moved; bytes and datagrams of the omitted seconds apart.
    std::uint64_t bytes = 0;
    std::uint64_t omitted_bytes = 0;
    std::uint64_t datagrams_sent = 0;
    DatagramCounts received;
    std::optional<DatagramCounts> at_omit_end;  // taken at the first datagram after the omitted seconds
    std::int64_t retransmits = -1;
    // Paces a rate-limited sender and waits out a full socket buffer; cancelled to stop the stream.
    std::optional<boost::asio::steady_timer> pause;
};

enum class Phase { CreatingStreams, Running, Ending };

struct TestSession {
    TestSession(const boost::asio::any_io_executor& executor, Cookie cookie, TestParameters parameters)
        : cookie(cookie), parameters(std::move(parameters)), streams_ready(executor), workers_done(executor) {}

    Cookie cookie;
    TestParameters parameters;
    boost::asio::ip::address client;
    Phase phase = Phase::CreatingStreams;
    std::vector<std::unique_ptr<DataStream>> streams;
    // Cancelled when the last stream arrived, and when the last worker ended.
    boost::asio::steady_timer streams_ready;
    boost::asio::steady_timer workers_done;
    std::size_t workers = 0;
    // A socket option the client asked for that the kernel refused: the error and errno.
    std::optional<std::pair<std::int32_t, std::int32_t>> stream_setup_error;

    Clock::time_point started{};
    Clock::time_point omit_end{};
    Clock::time_point stopped{};
    Clock::time_point last_progress = Clock::now();
    std::uint64_t sent_total = 0;   // across this side's sending streams, for -n and -k
    std::vector<std::uint8_t> datagram;  // every UDP send's buffer: its header is written just before the send
    Iperf3Counters* counters = nullptr;

    std::uint32_t expected_streams() const;
    bool stopping() const { return phase == Phase::Ending; }
    bool all_streams_here() const { return streams.size() >= expected_streams(); }
    // The stream a UDP datagram from `peer` belongs to, if any.
    DataStream* udp_stream_from(const boost::asio::ip::udp::endpoint& peer) const;
    // Adds the next stream in the clients' order: ids 1, 3, 4, ...; the first half of a
    // bidirectional test's streams are the client's sending ones.
    DataStream& add_stream();
    // The byte budget left for this side's sending (-n, or -k blocks), or nothing when unbounded.
    std::optional<std::uint64_t> send_budget_left() const;

    void moved(DataStream& stream, std::uint64_t bytes, Clock::time_point now);
};

}  // namespace tavrolin::app::iperf3
