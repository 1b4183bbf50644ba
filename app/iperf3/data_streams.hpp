#pragma once
// The data side of a test: the TCP connections and UDP datagrams between TEST_RUNNING and the
// client's TEST_END. Each stream is one coroutine on the test's executor that moves bytes as fast
// as the kernel takes them (or at the client's rate) from buffers allocated once per test.

#include <cstdint>
#include <memory>
#include <span>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "app/iperf3/test_session.hpp"

namespace tavrolin::app::iperf3 {

// The socket options a client may ask for on its TCP streams (-w, -C, -N). A refusal is kept in
// the session for the control connection to report.
void apply_stream_options(TestSession& session, boost::asio::ip::tcp::socket& socket);

// Starts one coroutine per stream that needs one (every TCP stream, this side's sending UDP
// streams; received datagrams come through the server's socket). The session's `workers_done`
// timer is cancelled when the last one ended.
void start_streams(const std::shared_ptr<TestSession>& session);

// Ends every stream's coroutine: the client said TEST_END, went away or stalled.
void stop_streams(TestSession& session);

// Counts a datagram the client sent on one of its streams.
void count_received_datagram(TestSession& session, DataStream& stream, std::span<const std::uint8_t> datagram,
                             Clock::time_point now);

// Reads what only the kernel knows once the streams have stopped (TCP retransmissions).
void read_stream_figures(TestSession& session);

// Closes every stream.
void close_streams(TestSession& session);

}  // namespace tavrolin::app::iperf3
