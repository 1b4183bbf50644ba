/*
 * Checks the server's rules with no network traffic: how arriving UDP datagrams turn into loss,
 * order and jitter counts, which test parameters are refused and with which error, and how a
 * session numbers its streams and limits what it sends. Each table-driven loop builds fresh
 * counts, parameters or a session for every case, so nothing carries over between cases. The
 * io_context objects only supply an executor and are never run.
 */
#include <gtest/gtest.h>

#include <vector>

#include <boost/asio/io_context.hpp>

#include "app/iperf3/datagram_counts.hpp"
#include "app/iperf3/parameter_check.hpp"
#include "app/iperf3/test_session.hpp"

namespace tavrolin::app::iperf3 {
namespace {

// The two times need not share a zero point. Jitter depends on changes in arrival minus send time,
// so the constant 5 s offset in the cases below gives a jitter of 0.
struct Arrival {
    std::uint64_t sequence;
    double sent_secs;
    double arrival_secs;
};

TEST(Iperf3DatagramCounts, GapsLateArrivalsAndJitter) {
    struct Case {
        const char* name;
        std::vector<Arrival> arrivals;
        std::uint64_t highest, lost, out_of_order;
        double jitter;
    };
    // A jump in sequence adds the gap to lost, and a late arrival takes one back: 1, 3 gives lost
    // 1, then 2 gives lost 0 and out_of_order 1. A repeated 2 is also out of order, but lost stays
    // at 0 instead of wrapping. Jitter moves by a sixteenth of the transit change: 1000.0 then
    // 1000.016 gives 0.016 / 16 = 0.001.
    const std::vector<Case> cases = {
        {"in order, steady transit", {{1, 0.0, 5.0}, {2, 0.1, 5.1}, {3, 0.2, 5.2}}, 3, 0, 0, 0},
        {"one lost", {{1, 0.0, 5.0}, {3, 0.2, 5.2}}, 3, 1, 0, 0},
        {"late one fills its gap", {{1, 0.0, 5.0}, {3, 0.2, 5.2}, {2, 0.1, 5.1}}, 3, 0, 1, 0},
        {"a repeat counts out of order", {{1, 0.0, 5.0}, {2, 0.1, 5.1}, {2, 0.1, 5.1}}, 2, 0, 1, 0},
        {"first transit is only the reference", {{1, 0.0, 1000.0}, {2, 0.1, 1000.116}}, 2, 0, 0, 0.001},
        {"starts late: earlier ones lost", {{4, 0.0, 1.0}}, 4, 3, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DatagramCounts counts;
        for (const auto& arrival : c.arrivals) {
            const auto whole = static_cast<std::uint32_t>(arrival.sent_secs);
            // Adding 0.5 rounds to the nearest microsecond; a plain cast could turn 99999.999 into
            // 99999 and show up as false jitter.
            const auto micros = static_cast<std::uint32_t>((arrival.sent_secs - whole) * 1e6 + 0.5);
            count_datagram(counts, DatagramHeader{whole, micros, arrival.sequence}, arrival.arrival_secs, 100);
        }
        // Bytes count for every arrival, late and repeated ones included.
        EXPECT_EQ(counts.bytes, 100 * c.arrivals.size());
        EXPECT_EQ(counts.highest_sequence, c.highest);
        EXPECT_EQ(counts.lost, c.lost);
        EXPECT_EQ(counts.out_of_order, c.out_of_order);
        EXPECT_NEAR(counts.jitter, c.jitter, 1e-9);
    }
    // Counters are subtracted, 5000 - 1000 = 4000 bytes and 50 - 10 = 40 datagrams, but jitter is
    // a running estimate and is taken from the later snapshot as it is.
    DatagramCounts start{1000, 10, 2, 1, 0.5, 1.0};
    DatagramCounts now{5000, 50, 3, 1, 0.25, 1.0};
    const auto measured = counts_since(now, start);
    EXPECT_EQ(measured.bytes, 4000u);
    EXPECT_EQ(measured.highest_sequence, 40u);
    EXPECT_EQ(measured.lost, 1u);
    EXPECT_EQ(measured.out_of_order, 0u);
    EXPECT_DOUBLE_EQ(measured.jitter, 0.25);
}

TEST(Iperf3ParameterCheck, RefusesWhatThisServerDoesNotDo) {
    struct Case {
        const char* name;
        void (*change)(TestParameters&);
        std::optional<std::int32_t> error;
    };
    // Accepted cases sit on the limits and refused ones just beyond: 128 and 129 streams, 86400
    // and 86401 seconds, 65507 and 65508 UDP bytes. The 15-byte datagram is too short because
    // 64-bit counters make the header 16 bytes.
    const std::vector<Case> cases = {
        {"a plain test", [](TestParameters&) {}, std::nullopt},
        {"128 streams each way", [](TestParameters& p) { p.parallel = 128; p.bidirectional = true; }, std::nullopt},
        {"UDP of 65507 bytes", [](TestParameters& p) { p.protocol = Protocol::Udp; p.block_length = 65507; }, std::nullopt},
        {"a day", [](TestParameters& p) { p.time_secs = 86400; }, std::nullopt},
        {"authentication", [](TestParameters& p) { p.authentication = true; }, ERROR_AUTHENTICATION},
        {"SCTP", [](TestParameters& p) { p.protocol = Protocol::Sctp; }, ERROR_NO_SCTP},
        {"fq rate", [](TestParameters& p) { p.fq_rate = 1000000; }, ERROR_NOT_IMPLEMENTED},
        {"reverse and both", [](TestParameters& p) { p.reverse = p.bidirectional = true; }, ERROR_REVERSE_BIDIR},
        {"no streams", [](TestParameters& p) { p.parallel = 0; }, ERROR_STREAM_COUNT},
        {"129 streams", [](TestParameters& p) { p.parallel = 129; }, ERROR_STREAM_COUNT},
        {"a day and a second", [](TestParameters& p) { p.time_secs = 86401; }, ERROR_DURATION},
        {"omit too long", [](TestParameters& p) { p.omit_secs = 601; }, ERROR_OMIT},
        {"window too large", [](TestParameters& p) { p.window = MAX_WINDOW + 1; }, ERROR_BUFFER_SIZE},
        {"TCP block too large", [](TestParameters& p) { p.block_length = MAX_TCP_BLOCK + 1; }, ERROR_BLOCK_SIZE},
        {"UDP datagram too large", [](TestParameters& p) { p.protocol = Protocol::Udp; p.block_length = 65508; },
         ERROR_UDP_BLOCK_SIZE},
        {"UDP datagram shorter than its header",
         [](TestParameters& p) { p.protocol = Protocol::Udp; p.block_length = 15; p.udp_counters_64bit = true; },
         ERROR_UDP_BLOCK_SIZE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestParameters parameters;
        // Set before the change so that every case starts from an ordinary test and a duration
        // case can still overwrite it.
        parameters.time_secs = 10;
        c.change(parameters);
        const auto refusal = refusal_for(parameters);
        ASSERT_EQ(refusal.has_value(), c.error.has_value());
        if (refusal) {
            EXPECT_EQ(refusal->error, *c.error);
            EXPECT_FALSE(refusal->reason.empty());
        }
    }
}

TEST(Iperf3TestSession, StreamsAreNumberedAndSplitAsClientsOpenThem) {
    boost::asio::io_context context;
    struct Case {
        const char* name;
        bool reverse, bidirectional;
        std::uint32_t parallel;
        std::vector<std::int64_t> ids;
        std::vector<bool> sends;
    };
    // Id 2 is skipped: streams run 1, 3, 4, 5. With both directions the session holds twice
    // `parallel` streams, the receiving half first and the sending half after it.
    const std::vector<Case> cases = {
        {"forward", false, false, 3, {1, 3, 4}, {false, false, false}},
        {"reverse", true, false, 2, {1, 3}, {true, true}},
        {"both directions", false, true, 2, {1, 3, 4, 5}, {false, false, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestParameters parameters;
        parameters.reverse = c.reverse;
        parameters.bidirectional = c.bidirectional;
        parameters.parallel = c.parallel;
        TestSession session(context.get_executor(), make_cookie(), parameters);
        while (!session.all_streams_here()) session.add_stream();
        ASSERT_EQ(session.streams.size(), c.ids.size());
        for (std::size_t i = 0; i < c.ids.size(); ++i) {
            EXPECT_EQ(session.streams[i]->id, c.ids[i]);
            EXPECT_EQ(session.streams[i]->sends, c.sends[i]);
        }
    }
}

TEST(Iperf3TestSession, SendingStopsAtTheClientsByteOrBlockCount) {
    boost::asio::io_context context;
    struct Case {
        std::uint64_t num, blocks, length, sent;
        std::optional<std::uint64_t> left;
    };
    // No count gives no budget at all, which differs from a spent budget of 0. Sending 1400 of
    // 1000 bytes stops at 0 rather than wrapping. Blocks are turned into bytes, 10 * 100 - 400 =
    // 600, and a length of 0 falls back to the default TCP block.
    const std::vector<Case> cases = {
        {0, 0, 0, 5, std::nullopt},
        {1000, 0, 0, 400, 600},
        {1000, 0, 0, 1400, 0},
        {0, 10, 100, 400, 600},
        {0, 10, 0, 0, 10 * DEFAULT_TCP_BLOCK},
    };
    for (const auto& c : cases) {
        TestParameters parameters;
        // In a reverse test the server's stream is the sender, so the bytes passed to moved()
        // count as sent.
        parameters.reverse = true;
        parameters.num_bytes = c.num;
        parameters.block_count = c.blocks;
        parameters.block_length = c.length;
        TestSession session(context.get_executor(), make_cookie(), parameters);
        auto& stream = session.add_stream();
        session.moved(stream, c.sent, Clock::now());
        EXPECT_EQ(session.send_budget_left(), c.left);
    }
}

}  // namespace
}  // namespace tavrolin::app::iperf3
