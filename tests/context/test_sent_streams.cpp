// The server's memory of the streams it sent: handed over once to the client that sent them,
// bounded, and forgotten after a while.

#include <chrono>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/context/sent_streams.hpp"

namespace tavrolin::testing {
namespace {

namespace ip = boost::asio::ip;
using app::SentStreams;
using app::TcpInfoReading;

const auto CLIENT = ip::make_address("10.0.0.2");
const auto OTHER_CLIENT = ip::make_address("10.0.0.3");

// Sets just the two counters the tests compare, so a reading can be recognised by its numbers.
TcpInfoReading sent(std::uint32_t retransmitted, std::uint32_t segments) {
    TcpInfoReading reading;
    reading.retransmitted_segments = retransmitted;
    reading.data_segments_sent = segments;
    return reading;
}

ip::tcp::endpoint at(const ip::address& address, std::uint16_t port) { return {address, port}; }

TEST(SentStreams, HandsEachFinishedStreamOnceToTheClientThatOpenedIt) {
    SentStreams streams;
    const auto now = SentStreams::Clock::now();
    streams.began(at(CLIENT, 40001), sent(0, 0), now);
    streams.began(at(CLIENT, 40002), sent(1, 10), now);
    // The same port as the first client's stream, from another address. A memory keyed by port
    // alone would mix up the two.
    streams.began(at(OTHER_CLIENT, 40001), sent(0, 0), now);
    streams.ended(at(CLIENT, 40001), sent(2, 100), now);
    streams.ended(at(OTHER_CLIENT, 40001), sent(9, 900), now);

    // The three ports cover a finished stream, one still running and one that never began. The
    // last is counted neither as finished nor as running.
    const std::vector<std::uint16_t> ports{40001, 40002, 40003};
    const auto found = streams.take(CLIENT, ports, now);
    ASSERT_EQ(found.finished.size(), 1u);
    EXPECT_EQ(found.finished[0].start, sent(0, 0));
    EXPECT_EQ(found.finished[0].end, sent(2, 100));
    EXPECT_EQ(found.running, 1u) << "40002 is still sending";
    EXPECT_TRUE(streams.take(CLIENT, ports, now).finished.empty()) << "handed over once";

    // Ending without a reading leaves nothing to compare with the start, so the stream must stop
    // counting as running.
    streams.ended(at(CLIENT, 40002), std::nullopt, now);
    EXPECT_EQ(streams.take(CLIENT, ports, now).running, 0u) << "a stream without an end reading is forgotten";
    EXPECT_EQ(streams.size(), 1u) << "the other client's stream waits for that client";
}

TEST(SentStreams, StaysBoundedAndForgetsWhatNobodyAskedFor) {
    // Room for two streams, each kept for 60 seconds.
    SentStreams streams(2, std::chrono::seconds(60));
    const auto now = SentStreams::Clock::now();
    // Three finished streams go into two places, so the one on port 1 is dropped.
    for (std::uint16_t port : {1, 2, 3}) {
        streams.began(at(CLIENT, port), sent(0, 0), now);
        streams.ended(at(CLIENT, port), sent(0, 1), now);
    }
    EXPECT_EQ(streams.size(), 2u);
    const std::vector<std::uint16_t> all{1, 2, 3};
    EXPECT_EQ(streams.take(CLIENT, all, now).finished.size(), 2u) << "the oldest made room";

    streams.began(at(CLIENT, 4), sent(0, 0), now);
    streams.ended(at(CLIENT, 4), sent(0, 1), now);
    const std::vector<std::uint16_t> four{4};
    // The time is passed in, so 61 seconds can go by without waiting. The stream is one second
    // past its limit and must be gone.
    EXPECT_TRUE(streams.take(CLIENT, four, now + std::chrono::seconds(61)).finished.empty());
    // The outdated stream must really be removed, not just left out of the answer, or it would go
    // on taking up room.
    EXPECT_EQ(streams.size(), 0u);
}

}  // namespace
}  // namespace tavrolin::testing
