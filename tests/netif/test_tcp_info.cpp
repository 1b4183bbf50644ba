// TCP's own view of a connection: TCP_INFO read on loopback connections whose reader keeps up or
// does not read at all, and one direction's figures combined from its streams' readings.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "app/netif/tcp_figures.hpp"
#include "app/netif/tcp_info.hpp"

namespace tavrolin::testing {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using app::DirectionTcpFigures;
using app::StreamTcpReadings;
using app::TcpInfoReading;

// A connected pair on 127.0.0.1; the receiving side's buffer can be kept small so that a reader
// that does not read closes the window soon.
struct LoopbackPair {
    asio::io_context io;
    tcp::socket sender{io};
    tcp::socket receiver{io};

    explicit LoopbackPair(std::optional<int> receive_buffer = std::nullopt) {
        tcp::acceptor acceptor(io);
        acceptor.open(tcp::v4());
        // Set before listening, so the accepted socket starts with it and its window is small.
        if (receive_buffer) acceptor.set_option(asio::socket_base::receive_buffer_size(*receive_buffer));
        acceptor.bind({asio::ip::address_v4::loopback(), 0});
        acceptor.listen();
        sender.connect(acceptor.local_endpoint());
        acceptor.accept(receiver);
    }
};

TcpInfoReading reading_of(tcp::socket& socket) {
    auto reading = app::read_tcp_info(socket.native_handle());
    EXPECT_TRUE(reading) << reading.error();
    return reading ? *reading : TcpInfoReading{};
}

// Reads again until `holds` or the deadline, which only a broken kernel or reader reaches.
TcpInfoReading reading_when(tcp::socket& socket, const std::function<bool(const TcpInfoReading&)>& holds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto reading = reading_of(socket);
    while (!holds(reading) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        reading = reading_of(socket);
    }
    return reading;
}

TEST(TcpInfo, AReaderThatDoesNotReadLimitsTheSenderByItsWindow) {
    LoopbackPair pair(4096);
    const auto start = reading_of(pair.sender);
    ASSERT_TRUE(start.receive_window_limited_us.has_value()) << "this kernel has no tcpi_rwnd_limited";

    // Fill the window and the send buffer; nothing is ever read.
    pair.sender.non_blocking(true);
    const std::vector<char> chunk(64 * 1024, 'x');
    boost::system::error_code error;
    while (!error) pair.sender.write_some(asio::buffer(chunk), error);
    ASSERT_EQ(error, asio::error::would_block);

    const auto end = reading_when(pair.sender, [&](const TcpInfoReading& now) {
        return now.receive_window_limited_us > start.receive_window_limited_us;
    });
    EXPECT_GT(end.receive_window_limited_us, start.receive_window_limited_us);
    EXPECT_GE(end.busy_us.value_or(0), *end.receive_window_limited_us);
    EXPECT_GT(end.data_segments_sent.value_or(0), start.data_segments_sent.value_or(0));
}

TEST(TcpInfo, AReaderThatKeepsUpAndTheDirectionAddsUp) {
    constexpr std::size_t BYTES = 8 * 1024 * 1024;
    constexpr int STREAMS = 2;
    std::vector<std::unique_ptr<LoopbackPair>> pairs;
    std::vector<StreamTcpReadings> readings;
    for (int i = 0; i < STREAMS; ++i) {
        pairs.push_back(std::make_unique<LoopbackPair>());
        readings.push_back({.start = reading_of(pairs.back()->sender), .end = {}});
    }
    for (auto& pair : pairs) {
        std::thread reader([&] {
            std::vector<char> sink(BYTES);
            asio::read(pair->receiver, asio::buffer(sink));
        });
        asio::write(pair->sender, asio::buffer(std::vector<char>(BYTES, 'x')));
        reader.join();
    }
    for (int i = 0; i < STREAMS; ++i) {
        // Every byte has been read, so every segment is acknowledged once the last ACK is in.
        readings[i].end = reading_when(pairs[i]->sender, [](const TcpInfoReading& now) { return now.min_rtt_us.has_value(); });
    }

    const auto figures = app::combine_tcp_readings(readings);
    ASSERT_TRUE(figures.data_segments_sent.has_value()) << "this kernel has no tcpi_data_segs_out";
    // Loopback segments are at most 64 KiB; there are never fewer than that allows.
    EXPECT_GE(*figures.data_segments_sent, STREAMS * BYTES / (64 * 1024));
    // Loopback loses nothing, but a busy machine can delay the last ACK past a tail-loss probe:
    // a retransmission now and then, never a share worth the name.
    ASSERT_TRUE(figures.retransmitted_pct.has_value());
    EXPECT_DOUBLE_EQ(*figures.retransmitted_pct,
                     100.0 * static_cast<double>(figures.retransmitted_segments) / static_cast<double>(*figures.data_segments_sent));
    EXPECT_LT(*figures.retransmitted_pct, 5.0);
    ASSERT_TRUE(figures.min_rtt_ms && figures.smoothed_rtt_ms);
    EXPECT_GT(*figures.min_rtt_ms, 0.0);
    EXPECT_LE(*figures.min_rtt_ms, *figures.smoothed_rtt_ms);
    EXPECT_GT(figures.busy_us.value_or(0), 0U);
    EXPECT_LE(figures.receive_window_limited_us.value_or(0), figures.busy_us.value_or(0));
}

TcpInfoReading counters(std::uint32_t retransmitted, std::optional<std::uint32_t> data_segments, std::uint32_t rtt_us,
                        std::optional<std::uint32_t> min_rtt_us, std::optional<std::uint64_t> busy,
                        std::optional<std::uint64_t> window_limited, std::optional<std::uint64_t> buffer_limited) {
    return {retransmitted, data_segments, rtt_us, min_rtt_us, busy, window_limited, buffer_limited};
}

TEST(TcpFigures, OneDirectionFromItsStreams) {
    const auto zero = counters(0, 0, 0, std::nullopt, 0, 0, 0);
    struct Case {
        std::string name;
        std::vector<StreamTcpReadings> streams;
        DirectionTcpFigures expected;
    };
    const Case cases[] = {
        {"two streams: sums, and the median of two RTTs is their mean",
         {{counters(5, 1000, 900, 400, 10, 0, 0), counters(7, 1100, 1000, 500, 1010, 600, 100)},
          {counters(0, 0, 0, std::nullopt, 0, 0, 0), counters(3, 400, 3000, 700, 2000, 1500, 0)}},
         {5, 500, 1.0, 2.0, 0.6, 3000, 2100, 100}},
        {"three streams: the middle RTT",
         {{zero, counters(1, 100, 9000, 100, 1, 1, 1)},
          {zero, counters(0, 100, 1000, 200, 1, 1, 1)},
          {zero, counters(0, 100, 2000, 300, 1, 1, 1)}},
         {1, 300, 100.0 / 300, 2.0, 0.2, 3, 3, 3}},
        {"a kernel without the newer figures: retransmissions alone",
         {{counters(0, std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
           counters(4, std::nullopt, 1500, std::nullopt, std::nullopt, std::nullopt, std::nullopt)}},
         {4, std::nullopt, std::nullopt, 1.5, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"one stream without a minimum RTT yet", {{zero, counters(0, 10, 100, std::nullopt, 1, 0, 0)},
                                                  {zero, counters(0, 10, 300, 50, 1, 0, 0)}},
         {0, 20, 0.0, 0.2, std::nullopt, 2, 0, 0}},
        {"nothing sent in the phase", {{zero, zero}}, {0, 0, std::nullopt, 0.0, std::nullopt, 0, 0, 0}},
        {"counters that went backwards count nothing", {{counters(9, 900, 0, 1, 900, 900, 900), counters(2, 100, 0, 1, 100, 100, 100)}},
         {0, 0, std::nullopt, 0.0, 0.001, 0, 0, 0}},
        {"no streams", {}, {}},
    };
    for (const auto& [name, streams, expected] : cases) {
        SCOPED_TRACE(name);
        const auto figures = app::combine_tcp_readings(streams);
        EXPECT_EQ(figures.retransmitted_segments, expected.retransmitted_segments);
        EXPECT_EQ(figures.data_segments_sent, expected.data_segments_sent);
        ASSERT_EQ(figures.retransmitted_pct.has_value(), expected.retransmitted_pct.has_value());
        if (expected.retransmitted_pct) {
            EXPECT_DOUBLE_EQ(*figures.retransmitted_pct, *expected.retransmitted_pct);
        }
        EXPECT_EQ(figures.smoothed_rtt_ms, expected.smoothed_rtt_ms);
        EXPECT_EQ(figures.min_rtt_ms, expected.min_rtt_ms);
        EXPECT_EQ(figures.busy_us, expected.busy_us);
        EXPECT_EQ(figures.receive_window_limited_us, expected.receive_window_limited_us);
        EXPECT_EQ(figures.send_buffer_limited_us, expected.send_buffer_limited_us);
    }
}

}  // namespace
}  // namespace tavrolin::testing
